/*
 * Builds the English sentences for undo from plain values, with numbers and times formatted by the
 * locale passed in. The functions keep no state, and the current time is a parameter too, so equal
 * arguments give equal text. Small helpers for file counts, times and action names are shared by
 * the menu entry, the progress text and the closing box.
 */
#include "app/undo_summary_text.h"

#include <QFile>
#include <QStringList>

namespace cadmira::app {

namespace {

// Files named one by one in the box; the rest are counted.
constexpr std::size_t kNamedProblems = 10;

// Only 1 takes the singular, so zero reads "0 files". The locale groups digits: 1253 becomes
// "1,253" in US English.
QString Files(int n, const QLocale& locale) {
    return (n == 1 ? QStringLiteral("%1 file") : QStringLiteral("%1 files")).arg(locale.toString(n));
}

// Compares calendar days in local time, not elapsed hours: a run at 23:50 looked at by 00:10
// already shows its date.
QString WhenText(std::int64_t timeMs, const QLocale& locale, const QDateTime& now) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(timeMs);
    if (when.date() == now.date())
        return locale.toString(when.time(), QLocale::ShortFormat);
    return locale.toString(when, QLocale::ShortFormat);
}

QString Action(const history::NextUndo& run) {
    return QString::fromStdString(run.action);
}

} // namespace

QString UndoNothingText() {
    return QStringLiteral("Undo");
}

QString UndoMenuText(const history::NextUndo& next, const QLocale& locale, const QDateTime& now) {
    // One arg() call with three values fills all places in a single pass, so a "%2" inside an
    // action name stays as it is. Chained calls would replace it.
    return QStringLiteral("Undo %1: %2, %3")
        .arg(Action(next), Files(next.files, locale), WhenText(next.timeMs, locale, now));
}

QString UndoProgressText(const history::NextUndo& next, int done, int total,
                         const QLocale& locale) {
    return QStringLiteral("Undoing %1: %2 of %3...")
        .arg(Action(next), locale.toString(done), Files(total, locale));
}

QString UndoSummaryCaption(const history::UndoSummary& summary) {
    return summary.run ? QStringLiteral("Undo %1").arg(Action(*summary.run))
                       : QStringLiteral("Undo");
}

// The checks go from least to most known: an error hides all else, then a missing run, and only
// after that is summary.run dereferenced. The first line is written in either case, so the box is
// never empty.
QString UndoSummaryText(const history::UndoSummary& summary, const QLocale& locale) {
    if (!summary.error.empty())
        return QStringLiteral("The history of saves cannot be read: %1")
            .arg(QString::fromStdString(summary.error));
    if (!summary.run)
        return QStringLiteral("There is nothing to undo.");
    QStringList lines;
    if (summary.restored > 0)
        lines << QStringLiteral("The tags from before %1 are back in %2.")
                     .arg(Action(*summary.run), Files(summary.restored, locale));
    else
        lines << QStringLiteral("No tag was put back.");
    if (summary.nothingToDo > 0)
        lines << QStringLiteral("%1 needed nothing: the save never reached them, or an undo cut "
                                "short had already put them back.")
                     .arg(Files(summary.nothingToDo, locale));
    if (summary.stopped)
        lines << QStringLiteral("The undo was stopped; the rest of %1 is still to undo.")
                     .arg(Action(*summary.run));
    if (summary.skipped + summary.failed > 0) {
        // The empty string makes a blank line before the list. With 2 skipped and 1 failed the
        // heading counts "3 files".
        lines << QString()
              << QStringLiteral("Left as they are (%1):")
                     .arg(Files(summary.skipped + summary.failed, locale));
        for (std::size_t i = 0; i < summary.problems.size() && i < kNamedProblems; ++i) {
            const std::string& problem = summary.problems[i];
            // Problems are decoded as file names are, not as UTF-8 like the action, so paths in
            // the system's encoding read correctly.
            lines << QFile::decodeName(
                QByteArray(problem.data(), static_cast<qsizetype>(problem.size())));
        }
        // With 12 problems, ten are listed and this line says "... and 2 more".
        if (summary.problems.size() > kNamedProblems)
            lines << QStringLiteral("... and %1 more")
                         .arg(locale.toString(
                             static_cast<qlonglong>(summary.problems.size() - kNamedProblems)));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace cadmira::app
