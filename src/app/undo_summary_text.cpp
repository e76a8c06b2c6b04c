#include "app/undo_summary_text.h"

#include <QFile>
#include <QStringList>

namespace cadmira::app {

namespace {
// Files named one by one in the box; the rest are counted.
constexpr std::size_t kNamedProblems = 10;
} // namespace

QString UndoSummaryText(const jobs::UndoRunSummary& summary) {
    if (!summary.logError.empty())
        return QStringLiteral("The log of saves cannot be read: %1")
            .arg(QString::fromStdString(summary.logError));
    const int files = summary.restored + summary.skipped + summary.failed;
    if (files == 0)
        return QStringLiteral("There is no Save BPM to undo.");
    QStringList lines;
    lines << QStringLiteral("The BPM from before the last save was put back in %1 file(s).")
                 .arg(summary.restored);
    if (summary.skipped + summary.failed > 0) {
        lines << QString()
              << QStringLiteral("%1 file(s) were left as they are:")
                     .arg(summary.skipped + summary.failed);
        for (std::size_t i = 0; i < summary.problems.size() && i < kNamedProblems; ++i) {
            const std::string& problem = summary.problems[i];
            lines << QFile::decodeName(
                QByteArray(problem.data(), static_cast<qsizetype>(problem.size())));
        }
        if (summary.problems.size() > kNamedProblems)
            lines
                << QStringLiteral("... and %1 more").arg(summary.problems.size() - kNamedProblems);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace cadmira::app
