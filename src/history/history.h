#pragma once
// The history of saves as runs (history_lines.h read back): which runs changed
// files, what each save of a file needs to be taken back, and what undos did so far.
// Lines that are not whole lines of the history, or that refer to a run or folder
// the history does not define, are counted and passed over.

#include "history/history_lines.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::history {

// Whether a save or an undo changed its file, as its done line says.
enum class Outcome : std::uint8_t {
    kUnknown,   // no done line: cut short (a kill, a crash), or its file cannot tell
    kChanged,   // the file holds what it wrote
    kUnchanged, // it failed, and the file was left as it was
};

// An undo's work on one save.
struct UndoRecord {
    std::string run;
    std::uint32_t n = 0;
    std::int64_t timeMs = 0; // when its run began
    std::uint64_t fileKey = 0;
    std::optional<std::uint64_t> restoredHash; // nullopt: it wrote nothing
    std::uint32_t restoredSize = 0;
    Outcome outcome = Outcome::kUnknown;
    std::uint64_t version = 0;
    std::optional<std::uint64_t> fileKeyAfter;
    std::string settled; // why the save was left as it is for good; empty: it was not
    std::size_t order = 0; // its place among every save and undo of the history
};

struct SaveRecord {
    std::string run;
    std::string path;
    std::int64_t timeMs = 0;
    SaveLine line;
    Outcome outcome = Outcome::kUnknown;
    std::uint64_t version = 0;
    std::optional<std::uint64_t> fileKeyAfter;
    std::vector<UndoRecord> undos; // in the order they were made
    std::size_t order = 0;         // its place among every save and undo in the history

    // An undo finished with it: its region written back, nothing was to be written,
    // or it was found to be no longer the file the save wrote.
    [[nodiscard]] bool Resolved() const;
    // The save changed (or may have changed) its file and is not resolved yet.
    [[nodiscard]] bool Open() const { return outcome != Outcome::kUnchanged && !Resolved(); }
};

struct RunRecord {
    std::string run;
    std::int64_t timeMs = 0;
    std::string action;
    std::vector<std::size_t> saves; // indices into History::saves, in the order made
};

struct RunCounts {
    int files = 0;     // saves that changed (or may have changed) a file
    int takenBack = 0; // of those, resolved by an undo
    int open = 0;      // of those, still to take back
    int begun = 0;     // of the open ones, those an undo began (and was cut short)
};

struct History {
    std::vector<SaveRecord> saves;
    std::vector<RunRecord> runs;       // runs that saved, in the order they began
    std::map<std::string, std::vector<std::size_t>> byPath; // saves of each file, in order
    int damagedLines = 0;
    std::size_t events = 0; // saves and undos read: the next one's place

    [[nodiscard]] const RunRecord* FindRun(const std::string& run) const;
    [[nodiscard]] RunCounts Counts(const RunRecord& run) const;
    // The newest run (by when it began) that still has saves to take back.
    [[nodiscard]] const RunRecord* NewestOpenRun() const;
};

// Reads the lines of the history's parts (history_file.h), oldest first.
[[nodiscard]] History ParseHistory(const std::vector<std::string>& parts);

// What the user is shown as a run's action: one of the program's own (run_recorder.h),
// else "save".
[[nodiscard]] std::string ActionShown(const std::string& action);

} // namespace cadmira::history
