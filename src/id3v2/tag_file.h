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
    kNotFound,          // the file does not exist
    kOpen,              // it exists but cannot be opened (permissions, a folder, ...)
    kShortRead,         // fewer bytes were left in the file than asked for
    kRead,              // the system refused a read
    kWrite,             // the system refused a write (disk full, quota, device error)
    kTooLarge,          // the file is, or would become, 2 GiB or larger
    kIo,                // seek, size, truncation or flush failed
    kLocked,            // another writer holds the file (a save of this program elsewhere)
    kChanged,           // the path now names another file than the one being worked on
    kFolder,            // the file's folder cannot be written (no room for a save's own files)
    kChangedDuringSave, // another program wrote to the file while it was being saved
    kJournal,           // the private folder of save journals cannot be used
    kStateFolderFull,   // the user's state folder, where journals are written, is full
};

// The tag result code of a file failure: 0x0100 open, 0x0300 read, 0x0400 write,
// 0x0500 any other input/output failure, and the codes of result_codes.h for a
// lock held elsewhere, a file of 2 GiB or more, a replaced file, a folder that
// cannot be written, a file changed during its save and an unusable journal folder.
[[nodiscard]] TagResult ToTagResult(FileError error);

inline constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

enum class OpenMode : std::uint8_t { kRead, kReadWrite };

// What makes a file the same file: its device and inode; to notice a change made
// in place, its size and modification time; and to notice any change at all (a
// write that restored the modification time, a change of owner or mode), its
// status change time, which no program can set.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The file system's own lasting id where it keeps one (ext4 and btrfs derive
    // it from their UUID), else the device: unlike the device number, which a
    // reboot or another USB port may change, it names the same file system next
    // time too. A save's journal and new version are named by it and the inode.
    std::uint64_t fileSystem = 0;
    std::int64_t size = -1; // -1: no file was identified
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    [[nodiscard]] bool Known() const { return size >= 0; }
    [[nodiscard]] bool SameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    // The same file with the same length and modification time: its bytes as they were.
    [[nodiscard]] bool SameContents(const FileIdentity& other) const {
        return SameFile(other) && size == other.size && modifiedNs == other.modifiedNs;
    }
    // Untouched since: not even its status changed.
    [[nodiscard]] bool SameVersion(const FileIdentity& other) const {
        return SameContents(other) && changedNs == other.changedNs;
    }
};

class TagFile {
public:
    TagFile() = default;
    ~TagFile();
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;
    TagFile(TagFile&& other) noexcept;
    TagFile& operator=(TagFile&& other) noexcept;

    // Closes any file held, then opens path. Anything but a regular file is
    // refused before it is opened for reading or writing (a device, a named pipe
    // or a socket is only looked at, never opened). Opened for
    // writing, the file is locked against other writers that take the same lock
    // (kLocked while one holds it), and once locked the path must still name it
    // (a file renamed into its place meanwhile is opened anew); readers are never
    // kept out. The position starts at 0.
    FileError Open(const std::string& path, OpenMode mode);
    // Creates the entry name of the folder open as folderFd, which must not exist
    // (a symbolic link there counts as existing), for reading and writing with
    // mode 0600 (whatever the umask), locked like a file opened for writing.
    FileError CreateAt(int folderFd, const std::string& name);
    // Opens the entry name of the folder open as folderFd for reading, never
    // following a symbolic link and refusing anything but a regular file.
    FileError OpenAt(int folderFd, const std::string& name);
    // Takes the lock a writer takes, on a file open for reading too; false when
    // another holds it. Closing the file releases it.
    [[nodiscard]] bool TryLock();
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
    // Makes sure the file can grow to length without running out of room, where
    // the file system can tell; its length and bytes stay as they are.
    FileError Reserve(std::int64_t length);
    // Sends data and every attribute (a new file's length, owner, mode) to the device.
    FileError SyncAll();
    // Copies count bytes of source, from its offset from, to this file at the
    // position, and advances the position. The kernel copies where it can.
    FileError CopyFrom(TagFile& source, std::int64_t from, std::int64_t count);

    FileError Identify(FileIdentity& identity) const;
    [[nodiscard]] int Descriptor() const { return fd_; }
    // The system's error number of the last failure, for messages.
    [[nodiscard]] int LastErrno() const { return lastErrno_; }

private:
    FileError Fail(FileError error, int err);
    FileError Sync(bool dataOnly);

    int fd_ = -1;
    std::int64_t position_ = 0;
    int lastErrno_ = 0;
};

struct FileAttributes {
    bool exists = false;
    bool directory = false;
    bool regular = false; // a regular file: not a folder, device, pipe or socket
    // The owner has no write permission bit, or this user may not write the file.
    bool readOnly = false;
    // The name starts with ".".
    bool hidden = false;
    // There is no system attribute on this platform; always false.
    bool system = false;
};

[[nodiscard]] FileAttributes GetFileAttributes(const std::string& path);

// The identity of the file a path names now (symbolic links followed).
FileError IdentifyPath(const std::string& path, FileIdentity& identity);

// Test seam: after the given number of further bytes written through any TagFile,
// every write fails with kWrite (errno ENOSPC) until the seam is cleared. A
// negative budget clears it. Truncations that lengthen a file count as writes.
void InjectWriteFailureAfter(std::int64_t bytes);

// Every change a save makes to the file system, announced before it happens.
enum class FileStep : std::uint8_t {
    kWrite,      // bytes written at a position
    kCopy,       // bytes copied from another file (bytes is empty, count gives the size)
    kTruncate,   // the length set (position is the new length)
    kSync,       // data sent to the device
    kSyncFolder, // a folder's entries sent to the device
    kRename,     // a new file takes the place of the old one
    kRemove,     // a file of the save's own is removed
};
// Test seam: called before each step with the descriptor concerned (-1 when
// there is none), the position and the bytes of a write; nullptr clears it. A
// crash test stops the process from here to see what a crash at that instant leaves.
using FileStepHook = void (*)(FileStep step, int fd, std::int64_t position,
                              std::span<const std::uint8_t> bytes, std::int64_t count);
void SetFileStepHook(FileStepHook hook);
void AnnounceFileStep(FileStep step, int fd, std::int64_t position,
                      std::span<const std::uint8_t> bytes, std::int64_t count);

// Bytes written by every TagFile of the process so far (copies included), for benchmarks.
[[nodiscard]] std::uint64_t BytesWrittenSoFar();

} // namespace cadmira::id3v2
