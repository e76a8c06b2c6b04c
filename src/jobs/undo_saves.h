#pragma once
// Taking saves back from the undo log (save_log.h). Nothing in a log line is
// trusted as it stands: a file is put back only when it is still the file the
// save wrote (the same file system and inode) and its TBPM is still the text
// that save wrote; anything else is skipped with the reason.

#include "id3v2/result_codes.h"
#include "jobs/save_log.h"

#include <optional>
#include <string>
#include <vector>

namespace cadmira::jobs {

// The saves to take back, newest first: with `since`, every save made from then
// on; without, those of the last run that saved and has not been taken back.
// Saves made by an undo are never among them.
[[nodiscard]] std::vector<SaveLogEntry> SavesToUndo(const std::vector<SaveLogEntry>& log,
                                                    std::optional<std::int64_t> since);

enum class UndoStatus { Restored, WouldRestore, Skipped, Failed };

struct UndoOutcome {
    UndoStatus status = UndoStatus::Skipped;
    id3v2::TagResult result = id3v2::kResultOk; // Failed: the save's result
    std::string reason;                         // Skipped, Failed: in words
};

struct UndoChoices {
    bool dryRun = false;
    bool keepFileLength = true;
    std::string run; // this undo's run in the log
};

// Puts the TBPM the entry's save replaced back into its file.
[[nodiscard]] UndoOutcome UndoSave(const SaveLogEntry& entry, const UndoChoices& choices);

struct UndoRunSummary {
    int restored = 0;
    int skipped = 0;
    int failed = 0;
    std::string logError;              // the log could not be read: why
    std::vector<std::string> problems; // "path: reason" of each file skipped or failed
};

// Takes back the last run that saved (the window's "Undo last Save BPM").
[[nodiscard]] UndoRunSummary UndoLastRun(bool keepFileLength);

} // namespace cadmira::jobs
