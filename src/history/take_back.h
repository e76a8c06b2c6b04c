#pragma once
// Taking saves back from the history (history.h). A file is written only when it is
// provably the file the save wrote: the same file and version as the history's last
// word on it says (file_marks.h), holding exactly the region and first audio bytes
// the save wrote; the region it replaced is rebuilt from the entry's delta, checked
// against what a save can have replaced (plausible_change.h), and written through
// the tag library's crash-safe routes, so the file is back byte for byte. Each
// write is kept in the history first, so an undo cut short is finished by the next.
//
// A file's saves are taken back newest first; taking back a run takes back any
// later save of the same file first. Saves that never reached their file need
// nothing; a file that is no longer what the save wrote (changed, replaced,
// deleted) is left as it is for good, with the reason; one that cannot be written
// now (locked, read-only, its drive not plugged in) is left for the next undo.

#include "history/history.h"
#include "id3v2/result_codes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::history {

enum class TakeBackStatus : std::uint8_t {
    kRestored,     // the region the save replaced is back
    kWouldRestore, // a dry run: it would be
    kNothingToDo,  // the save never reached the file, or an undo cut short had put it back
    kSkipped,      // not written: the reason says why
    kFailed,       // writing it back failed: the result says why
};

struct TakeBackOutcome {
    std::size_t save = 0; // into History::saves
    TakeBackStatus status = TakeBackStatus::kSkipped;
    std::string reason;
    id3v2::TagResult result = id3v2::kResultOk;
    // The TBPM put back (or that would be), ISO-8859-1; nullopt: none, or not known.
    std::optional<std::string> bpm;
    // Skipped for good: the save counts as taken back as far as it ever can be.
    bool lasting = false;
};

// One file's saves to take back, newest first.
struct FilePlan {
    std::string path;
    std::vector<std::size_t> saves;
};
using TakeBackPlan = std::vector<FilePlan>;

// Every save of `run` not taken back yet, each after the later saves of its file.
[[nodiscard]] TakeBackPlan PlanRun(const History& history, const std::string& run);
// Every save made from `sinceMs` on not taken back yet.
[[nodiscard]] TakeBackPlan PlanSince(const History& history, std::int64_t sinceMs);

struct TakeBackChoices {
    bool dryRun = false;
    int sideBySide = 4; // files taken back at once
    // Asked before each file: true once no more files are to be started.
    std::function<bool()> stop;
};

// Takes back the plan's saves, several files at once; `report` gets each file's
// outcomes in the plan's order, one call at a time. A dry run reads and writes
// nothing but checks. `history` learns what was done.
void TakeBack(History& history, const TakeBackPlan& plan, const TakeBackChoices& choices,
              const std::function<void(const FilePlan&, const std::vector<TakeBackOutcome>&)>&
                  report);

} // namespace cadmira::history
