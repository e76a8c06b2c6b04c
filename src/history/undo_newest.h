#pragma once
// Undo as a window offers it: what the next undo takes back (the newest run with
// files left to take back, as `cadmira-cli undo` chooses it), and taking it back.

#include "history/history.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::history {

struct NextUndo {
    std::string run;
    std::string action; // as the user is shown it (ActionShown)
    std::int64_t timeMs = 0;
    int files = 0; // files left to take back
};

// The user's history, read; false with `error` when it cannot be read.
[[nodiscard]] bool ReadUserHistory(History& history, std::string& error);
// What the next undo takes back; nullopt when nothing is left.
[[nodiscard]] std::optional<NextUndo> NextUndoOf(const History& history);

struct UndoSummary {
    std::optional<NextUndo> run; // what was taken back; nullopt: nothing was left
    int restored = 0;
    int nothingToDo = 0; // saves that never reached their file, or already put back
    int skipped = 0;     // files left as they are, with the reason
    int failed = 0;
    bool stopped = false;   // asked to stop before every file was done
    std::string error;      // the history cannot be read: why
    std::vector<std::string> problems; // "path: reason" of each file skipped or failed
};

// Takes back the newest run with files left to take back. `stop` is asked before
// each file; `progress` is told the files done and the files in all.
[[nodiscard]] UndoSummary UndoNewestRun(const std::function<bool()>& stop,
                                        const std::function<void(int done, int total)>& progress);

} // namespace cadmira::history
