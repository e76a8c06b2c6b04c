#pragma once
// The tag library's file layer: one open file over a POSIX descriptor, with
// every failure reported as a code. Positions are signed 32-bit as the tag
// format's offsets are; a file of 2 GiB or more is refused when it is opened,
// and no write, seek or truncation may take a file past that limit.

#include "id3v2/result_codes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cadmira::id3v2 {

enum class FileError : std::uint8_t {
    kNone = 0,
    kNotFound,  // the file does not exist
    kOpen,      // it exists but cannot be opened (permissions, a folder, ...)
    kShortRead, // fewer bytes were left in the file than asked for
    kRead,      // the system refused a read
    kWrite,     // the system refused a write (disk full, quota, device error)
    kTooLarge,  // the file is, or would become, 2 GiB or larger
    kIo,        // seek, size, truncation or flush failed
};

// The tag result code of a file failure: 0x0100 open, 0x0300 read, 0x0400 write,
// 0x0500 any other input/output failure.
[[nodiscard]] TagResult ToTagResult(FileError error);
[[nodiscard]] std::string_view Describe(FileError error);

inline constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

enum class OpenMode : std::uint8_t { kRead, kReadWrite };

class TagFile {
public:
    TagFile() = default;
    ~TagFile();
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;
    TagFile(TagFile&& other) noexcept;
    TagFile& operator=(TagFile&& other) noexcept;

    // Closes any file held, then opens path. Opened for writing, the file is
    // locked against other writers that take the same lock (kOpen while one
    // holds it); readers are never kept out. The position starts at 0.
    FileError Open(const std::string& path, OpenMode mode);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

    // Reads exactly dest.size() bytes at the position and advances it;
    // kShortRead (position unchanged) when the file ends first.
    FileError Read(std::span<std::uint8_t> dest);
    // Reads exactly dest.size() bytes at position without moving the position.
    FileError ReadAt(std::int64_t position, std::span<std::uint8_t> dest);
    // Writes all of source at the position and advances it.
    FileError Write(std::span<const std::uint8_t> source);
    FileError Seek(std::int64_t position);
    [[nodiscard]] std::int64_t Position() const { return position_; }
    // The current length, asked of the system each time (another process may change it).
    FileError Size(std::int64_t& size) const;
    // Sets the end of the file at length: cuts, or lengthens with zero bytes.
    FileError Truncate(std::int64_t length);
    // Sends the file's data to the storage device; a save reports success only after it.
    FileError Flush();

    // The system's error number of the last failure, for messages.
    [[nodiscard]] int LastErrno() const { return lastErrno_; }

private:
    FileError Fail(FileError error, int err);

    int fd_ = -1;
    std::int64_t position_ = 0;
    int lastErrno_ = 0;
};

struct FileAttributes {
    bool exists = false;
    bool directory = false;
    // The owner has no write permission bit, or this user may not write the file.
    bool readOnly = false;
    // The name starts with ".".
    bool hidden = false;
    // There is no system attribute on this platform; always false.
    bool system = false;
};

[[nodiscard]] FileAttributes GetFileAttributes(const std::string& path);

// Test seam: after the given number of further bytes written through any TagFile,
// every write fails with kWrite (errno ENOSPC) until the seam is cleared. A
// negative budget clears it. Truncations that lengthen a file count as writes.
void InjectWriteFailureAfter(std::int64_t bytes);

} // namespace cadmira::id3v2
