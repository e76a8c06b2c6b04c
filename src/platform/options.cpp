/*
 * Maps numbers of decimals to display masks and back, and turns the parallel analyses setting into
 * a usable count.
 */
#include "platform/options.h"

#include <QThread>
#include <algorithm>
#include <array>

namespace cadmira {

namespace {
// The index is the number of decimals.
const std::array<QString, kMaxDigits + 1> kMasks = {QStringLiteral("###"), QStringLiteral("###.#"),
                                                    QStringLiteral("###.##")};
} // namespace

QString DigitsMaskFor(int digits) {
    return kMasks.at(static_cast<std::size_t>(std::clamp(digits, 0, kMaxDigits)));
}

int DigitsOfMask(const QString& mask) {
    for (int digits = 0; digits <= kMaxDigits; ++digits)
        if (mask == kMasks.at(static_cast<std::size_t>(digits)))
            return digits;
    // Only an exact match counts; -1 marks an unknown mask.
    return -1;
}

int AnalysesFor(std::int32_t setting) {
    if (setting > 0)
        return std::min<int>(setting, kMaxParallelAnalyses);
    // Zero or less means one analysis per processor core, within the limits.
    return std::clamp(QThread::idealThreadCount(), 1, int{kMaxParallelAnalyses});
}

} // namespace cadmira
