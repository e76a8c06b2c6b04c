/*
 * Extrapolates a job phase's average time per file to the files left and words the result.
 */
#include "jobs/time_left.h"

#include <algorithm>
#include <cmath>

namespace cadmira::jobs {

std::optional<double> SecondsLeft(const JobProgress& progress) {
    constexpr int kFewestFiles = 3;
    constexpr double kShortestWait = 1.0;
    if (progress.done < kFewestFiles || progress.phaseSeconds < kShortestWait ||
        progress.total <= progress.done)
        return std::nullopt;
    // With 4 of 10 files done in 2 s, this is 0.5 s a file and 3 s left.
    const double perFile = progress.phaseSeconds / progress.done;
    return perFile * (progress.total - progress.done);
}

QString TimeLeftText(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60)
        return QStringLiteral("%1 s left").arg(whole);
    // 3601 s becomes 61 minutes, shown as "1 h 1 min left".
    const long long minutes = (whole + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min left").arg(minutes);
    return QStringLiteral("%1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

} // namespace cadmira::jobs
