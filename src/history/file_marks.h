#pragma once
// What ties a history entry to one file, beyond its name: which file it is (the
// file system's lasting id and the inode, where the file system keeps inode numbers
// from one mount to the next, and its birth time where the file system records
// one), and which version of it (its length and modification time). Both are kept
// as checksums, so a log line carries two short texts, not six numbers.
//
// On FAT and exFAT drives the inode numbers and the device are made up at each
// mount: there a file is known by its birth time alone (when the driver gives one),
// and its bytes and times tell the rest.

#include <cstdint>
#include <optional>
#include <string>

namespace cadmira::history {

struct FileFacts {
    std::uint64_t fileSystem = 0; // the file system's lasting id, else its device
    std::uint64_t inode = 0;
    bool lastingInodes = false; // the file system keeps inode numbers across mounts
    std::optional<std::int64_t> bornNs;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
};

[[nodiscard]] std::optional<FileFacts> FactsOfOpenFile(int fd);
// Symbolic links followed. nullopt when nothing is there (or it cannot be looked at).
[[nodiscard]] std::optional<FileFacts> FactsOfPath(const std::string& path);

// Which file: the same after any write in place, another for a file put in its place.
[[nodiscard]] std::uint64_t FileKey(const FileFacts& facts);
// Which version of that file: another after any write that changes its length or time.
[[nodiscard]] std::uint64_t VersionKey(const FileFacts& facts);

} // namespace cadmira::history
