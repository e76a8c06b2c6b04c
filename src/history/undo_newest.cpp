/*
 * Finds the newest run that still has saves to take back, undoes it and sums up the result for
 * display. NextUndoOf both describes the next undo and chooses the run for UndoNewestRun, so the
 * two go by the same rule. UndoNewestRun reads the history anew on each call and does not rely on
 * one the caller read earlier.
 */
#include "history/undo_newest.h"

#include "history/history_file.h"
#include "history/take_back.h"

namespace cadmira::history {

namespace {

// Files taken back at once: each waits mostly for the disk.
constexpr int kSideBySide = 4;

} // namespace

bool ReadUserHistory(History& history, std::string& error) {
    std::vector<std::string> parts;
    if (!ReadHistoryText({}, parts, error))
        return false;
    // Replaced only after a successful read; on failure the caller's history stays as it was.
    history = ParseHistory(parts);
    return true;
}

std::optional<NextUndo> NextUndoOf(const History& history) {
    const RunRecord* newest = history.NewestOpenRun();
    if (newest == nullptr)
        return std::nullopt;
    NextUndo next;
    next.run = newest->run;
    next.action = ActionShown(newest->action);
    next.timeMs = newest->timeMs;
    next.files = history.Counts(*newest).open;
    return next;
}

UndoSummary UndoNewestRun(const std::function<bool()>& stop,
                          const std::function<void(int done, int total)>& progress) {
    UndoSummary summary;
    History history;
    if (!ReadUserHistory(history, summary.error))
        return summary;
    summary.run = NextUndoOf(history);
    // Nothing left to undo is not an error: `run` and `error` both stay empty and the counts are
    // zero.
    if (!summary.run)
        return summary;
    const TakeBackPlan plan = PlanRun(history, summary.run->run);
    TakeBackChoices choices;
    choices.sideBySide = kSideBySide;
    choices.stop = [&] {
        summary.stopped = summary.stopped || (stop && stop());
        return summary.stopped;
    };
    // Counts files, not saves, and needs no lock, because TakeBack reports one file at a time.
    int done = 0;
    const int total = static_cast<int>(plan.size());
    TakeBack(history, plan, choices,
             [&](const FilePlan& file, const std::vector<TakeBackOutcome>& outcomes) {
                 for (const TakeBackOutcome& outcome : outcomes) {
                     switch (outcome.status) {
                     case TakeBackStatus::kRestored:
                     case TakeBackStatus::kWouldRestore:
                         ++summary.restored;
                         // `continue` goes on to the next outcome and so skips the problem line
                         // below the switch; the `break` of the skipped and failed cases leads to
                         // it.
                         continue;
                     case TakeBackStatus::kNothingToDo:
                         ++summary.nothingToDo;
                         continue;
                     case TakeBackStatus::kSkipped:
                         ++summary.skipped;
                         break;
                     case TakeBackStatus::kFailed:
                         ++summary.failed;
                         break;
                     }
                     summary.problems.push_back(file.path + ": " + outcome.reason);
                 }
                 if (progress)
                     progress(++done, total);
             });
    // Stopped only if files were left undone.
    summary.stopped = summary.stopped && done < total;
    return summary;
}

} // namespace cadmira::history
