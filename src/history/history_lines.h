#pragma once
// The lines of the history of saves (history_file.h), one JSON object each:
//
//   run     a run began: its id, when, and what the user did ("Save BPM", "set-bpm",
//           "undo", ...)                  {"run":ID,"t":TIME,"a":ACTION}
//   folder  a folder the run's saves name, by a number of the run's own
//                                         {"r":ID,"dir":N,"p":PATH}
//   save    before a save changes a file: what undoes it
//           {"r":ID,"n":N,"d":FOLDER,"f":NAME,"t":MS,"k":FILE,"s":LENGTH,"l":SIZE,
//            "h":CHECKSUM,"x":DELTA}
//   undo    before an undo writes a file, or when it finds nothing to write
//           {"r":ID,"u":N,"of":RUN,"n":SAVE,"k":FILE,"g":CHECKSUM,"l":SIZE}
//           or {"r":ID,"u":N,"of":RUN,"n":SAVE,"k":FILE,"g":null(,"why":WORD)}
//   done    after a save or an undo: whether it changed the file, and the file's
//           version then               {"r":ID,"ok":[[N,VERSION(,FILE)]...]} / {"r":ID,"no":[N...]}
//
// A save line names its folder by a number defined earlier in the same part of the
// history; its file is bound by FILE (which file, file_marks.h), and what it wrote
// by SIZE and CHECKSUM (the region at the offset "o", 0 when absent, and the
// bytes behind it); DELTA (region_delta.h, in base64) builds the region it replaced
// from the region it wrote. Reading checks every field's kind and range: a line
// that is not one of these, whole, is no line at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cadmira::history {

struct RunLine {
    std::string run;
    std::int64_t timeMs = 0;
    std::string action;
};

struct FolderLine {
    std::string run;
    std::uint32_t folder = 0;
    std::string path; // absolute, the bytes of the name
};

struct SaveLine {
    std::string run;
    std::uint32_t n = 0; // the save's number in its run
    std::uint32_t folder = 0;
    std::string name;         // the file's name in the folder, its bytes
    std::int64_t sinceMs = 0; // when, counted from the run's beginning
    std::uint64_t fileKey = 0;
    std::int64_t lengthAfter = 0;
    std::uint32_t offset = 0;
    std::uint32_t regionSize = 0;
    std::uint64_t regionHash = 0;
    // nullopt: the change was too large to keep, and cannot be taken back.
    std::optional<std::vector<std::uint8_t>> delta;
};

struct UndoLine {
    std::string run;     // the undo's run
    std::uint32_t n = 0; // its number in that run
    std::string of;      // the run of the save taken back
    std::uint32_t save = 0;
    std::uint64_t fileKey = 0; // the file as the undo found it
    // What the file holds once the save is taken back (region and bytes behind);
    // nullopt: nothing is written.
    std::optional<std::uint64_t> restoredHash;
    std::uint32_t restoredSize = 0; // with restoredHash: the length of the region written
    // Without restoredHash: why the save is left as it is for good, in a word
    // ("changed", "replaced", "gone", "implausible"); empty when there was nothing
    // to take back (the save never reached the file).
    std::string settled;
};

struct Completion {
    std::uint32_t n = 0;
    bool changed = false;     // false: the file was left as it was
    std::uint64_t version = 0; // changed: the file's version then
    // changed: which file, when another than before (a new version took its place)
    std::optional<std::uint64_t> fileKey;
};

struct DoneLine {
    std::string run;
    std::vector<Completion> completions;
};

using HistoryLine = std::variant<RunLine, FolderLine, SaveLine, UndoLine, DoneLine>;

// The line's text, ending in a newline.
[[nodiscard]] std::string EncodeHistoryLine(const HistoryLine& line);
[[nodiscard]] std::optional<HistoryLine> DecodeHistoryLine(std::string_view text);

// A run's id: letters and digits and '-', at most 40 characters.
[[nodiscard]] bool IsRunId(std::string_view text);

// A name as text: valid UTF-8 as it is, any other byte as \xNN (for output).
[[nodiscard]] std::string NameText(std::string_view bytes);

} // namespace cadmira::history
