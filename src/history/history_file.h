#pragma once
// The history of saves on disk: $XDG_STATE_HOME/cadmira/history.jsonl (by default
// ~/.local/state/cadmira/history.jsonl), one JSON object a line, written the same in
// every locale. The folder is the user's own (0700, never reached through a
// symbolic link, owned by the user) and the history 0600; a history that is a link,
// has a second name or is not this user's own file is never written or read.
// Processes of this user append whole lines under a lock. The history is bounded:
// once it passes kHistoryPartLimit bytes it is renamed to history.1.jsonl
// (replacing the one before) and a new part begins.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cadmira::history {

inline constexpr std::int64_t kHistoryPartLimit = 16 * 1024 * 1024;

enum class HistoryProblem : std::uint8_t {
    kNone,
    kStateFolder, // the state folder cannot be made, or is not the user's alone
    kNotOwnFile,  // the history is a link, has a second name or is another user's
    kFull,        // the state folder's disk is full (or the user's quota)
    kUnwritable,  // the state folder's disk refuses writes (read-only, an error)
};

// Where the history and its folder are, for messages; empty without a home.
[[nodiscard]] std::string HistoryPath();
[[nodiscard]] std::string StateFolderPath();

// Why the history could not be written, naming the state folder.
[[nodiscard]] std::string DescribeHistoryProblem(HistoryProblem problem);

// Appends the lines `compose` gives, in one write, under the history's lock.
// `compose` is told which part they go to (a number that changes when a new part
// begins), so that lines which others refer to can be repeated in a new part. With
// sync the lines reach the disk before this returns.
// `written`, when given, is told under the same lock whether the lines were written.
[[nodiscard]] HistoryProblem
AppendToHistory(const std::function<std::string(std::uint64_t part)>& compose, bool sync,
                const std::function<void(bool written)>& written = {});

// The text of a history, its older part first. With an empty path, the user's;
// else the file named (read as any file: nothing in it is trusted). False, with
// `error` saying why, when it cannot be read; a user without a history has an
// empty one.
[[nodiscard]] bool ReadHistoryText(const std::string& path, std::vector<std::string>& parts,
                                   std::string& error);

} // namespace cadmira::history
