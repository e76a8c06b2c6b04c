#pragma once
// The log of what saves replaced, so that a save can be taken back: before a
// save touches a file, one line goes to $XDG_STATE_HOME/cadmira/saves.jsonl
// (by default ~/.local/state/cadmira/saves.jsonl) and reaches the disk: when,
// which run, the file (its path, file system, device and inode), the TBPM it
// held (or none) and the TBPM written (or none). A crash during the save cannot
// lose the old value.
//
// The folder is the user's own (0700, never reached through a symbolic link,
// owned by the user) and the log is 0600; a log that is a link, or is not this
// user's own file, is never written or read. Lines are JSON, written the same
// in every locale. The log is bounded: once it passes kSaveLogLimit bytes it is
// renamed to saves.1.jsonl (replacing the one before) and a new one begins, so
// at most twice that is kept and at least the last kSaveLogLimit bytes of saves
// (some 50,000 of them) can always be undone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cadmira::jobs {

inline constexpr std::int64_t kSaveLogLimit = 16 * 1024 * 1024;

struct SaveLogEntry {
    std::int64_t timeMs = 0; // milliseconds since 1970, UTC
    std::string run;         // the save job (or command) the save belongs to
    std::string undoes;      // for a save made by undo: the run it took back
    std::string path;        // the file's name bytes, absolute
    std::uint64_t device = 0;
    std::uint64_t fileSystem = 0; // lasting id of the file system (see id3v2::FileIdentity)
    std::uint64_t inode = 0;
    // The first TBPM frame's text before the save, ISO-8859-1; nullopt: there was none.
    std::optional<std::string> before;
    // That frame's body as it was (the text encoding byte first), so its text comes
    // back byte for byte whatever encoding it had.
    std::vector<std::uint8_t> beforeData;
    // The text written, ISO-8859-1; nullopt: the save removed the frame.
    std::optional<std::string> after;
};

// A save whose tag grew wrote a new file in the old one's place: a second, shorter
// line then gives the file's new identity, and reading the log moves it into the
// save's entry. (Should a crash come between the save and that line, an undo skips
// the file, saying another file has its name now.)
struct SaveLogMove {
    std::string run;
    std::string path;
    std::uint64_t oldInode = 0;
    std::uint64_t device = 0;
    std::uint64_t fileSystem = 0;
    std::uint64_t inode = 0;
};

[[nodiscard]] std::string EncodeSaveLogLine(const SaveLogEntry& entry);
// nullopt for a line that is not a whole entry.
[[nodiscard]] std::optional<SaveLogEntry> DecodeSaveLogLine(std::string_view line);

// The log's path, for messages and as the default of `undo`; empty without a home.
[[nodiscard]] std::string SaveLogPath();
// Appends one entry to the user's log and sends it to the disk. False when the
// log cannot be used (the state folder or the log is not the user's own, a full
// disk); the save must then not go ahead.
[[nodiscard]] bool AppendToSaveLog(const SaveLogEntry& entry);
// Appends a move line; not sent to the disk at once (the next save's line takes it).
void AppendToSaveLog(const SaveLogMove& move);

// The entries of a log file, oldest first; lines that are not entries are passed
// over. With an empty path: the user's log, the renamed older part first. A log
// that is a link or not this user's own file reads as empty (`error` says why).
[[nodiscard]] std::vector<SaveLogEntry> ReadSaveLog(const std::string& path, std::string* error);

// A new run's id: unique on this machine (time, process and a counter).
[[nodiscard]] std::string NewSaveRun();
// The run of this process's saves that were given none.
[[nodiscard]] const std::string& ProcessSaveRun();

// Milliseconds since 1970 now, and as the log writes them ("2026-12-18T04:35:12.123Z").
[[nodiscard]] std::int64_t NowMs();
[[nodiscard]] std::string UtcTimeText(std::int64_t timeMs);
// A time the user gives: "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or with a "T", in local
// time unless it ends in "Z" or an offset such as "+01:00". nullopt when it is none.
[[nodiscard]] std::optional<std::int64_t> ParseUserTime(std::string_view text);

} // namespace cadmira::jobs
