/*
 * Wraps a POSIX descriptor so that reading, writing, resizing, copying and flushing either finish
 * in full or return a FileError. Opening comes first: it sets the descriptor and puts the position
 * at 0, and the other TagFile operations refuse a closed object. The position is kept here and
 * passed to pread, pwrite and copy_file_range explicitly, so the kernel's own file offset plays no
 * part. Steps that change file contents first pass the limit checks and the injected budget, then
 * are announced to the hook, and only then reach the system. The budget, the hook and the byte
 * counter are shared by the whole process.
 */
#include "id3v2/tag_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// Bytes that may still be written before the injected failure; negative: no failure.
std::int64_t injectedWriteBudget = -1;

std::atomic<FileStepHook> stepHook{nullptr};
std::atomic<std::uint64_t> bytesWritten{0};

// Opening a path that was replaced between the open and the lock is retried this often.
constexpr int kOpenAttempts = 4;

// Joins the two 32-bit halves of f_fsid, so halves 1 and 2 give 0x100000002. Each half is made
// unsigned first, because a negative one would otherwise sign-extend over the other 32 bits. An id
// of zero counts as no id, and the device number stands in for it.
std::uint64_t FileSystemOf(const struct statfs& fs, dev_t device) {
    const auto id = (std::uint64_t{static_cast<std::uint32_t>(fs.f_fsid.__val[0])} << 32) |
                    static_cast<std::uint32_t>(fs.f_fsid.__val[1]);
    return id != 0 ? id : static_cast<std::uint64_t>(device);
}

FileIdentity IdentityOf(const struct stat& st, const struct statfs& fs) {
    FileIdentity identity;
    identity.fileSystem = FileSystemOf(fs, st.st_dev);
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds become one number, so times compare with a plain ==: 2 s and 5 ns
    // give 2000000005. The seconds are widened to 64 bits before the multiplication.
    identity.modifiedNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    identity.changedNs =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return identity;
}

// Takes n bytes from the injected budget; false when the budget cannot cover them.
bool TakeWriteBudget(std::int64_t n) {
    if (injectedWriteBudget < 0) {
        return true;
    }
    if (n > injectedWriteBudget) {
        injectedWriteBudget = 0;
        return false;
    }
    injectedWriteBudget -= n;
    return true;
}

} // namespace

void InjectWriteFailureAfter(std::int64_t bytes) {
    // Any negative value is stored as -1, the state in which TakeWriteBudget grants everything and
    // counts nothing.
    injectedWriteBudget = bytes < 0 ? -1 : bytes;
}

void SetFileStepHook(FileStepHook hook) {
    stepHook.store(hook);
}

void AnnounceFileStep(FileStep step, int fd, std::int64_t position,
                      std::span<const std::uint8_t> bytes, std::int64_t count) {
    // The hook is loaded once into a local, so clearing it from another thread between the test
    // and the call cannot lead to a call through null.
    if (const FileStepHook hook = stepHook.load())
        hook(step, fd, position, bytes, count);
}

std::uint64_t BytesWrittenSoFar() {
    return bytesWritten.load();
}

// Both system calls must succeed before identity is assigned; on failure the caller's value stays
// as it was.
FileError IdentifyPath(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? FileError::kNotFound : FileError::kOpen;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return FileError::kOpen;
    identity = IdentityOf(st, fs);
    return FileError::kNone;
}

TagResult ToTagResult(FileError error) {
    // There is no default case, so a compiler that checks switches can point out a FileError added
    // without a result code. The return after the switch serves values outside the enumeration.
    switch (error) {
    case FileError::kNone:
        return kResultOk;
    case FileError::kNotFound:
    case FileError::kOpen:
        return kErrorFileOpen;
    case FileError::kShortRead:
    case FileError::kRead:
        return kErrorRead;
    case FileError::kWrite:
        return kErrorWrite;
    case FileError::kTooLarge:
        return kErrorTooLarge;
    case FileError::kIo:
        return kErrorIo;
    case FileError::kLocked:
        return kErrorLocked;
    case FileError::kChanged:
        return kErrorFileChanged;
    case FileError::kFolder:
        return kErrorFolder;
    case FileError::kChangedDuringSave:
        return kErrorChangedDuringSave;
    case FileError::kJournal:
        return kErrorJournal;
    case FileError::kStateFolderFull:
        return kErrorStateFolderFull;
    }
    return kErrorIo;
}

TagFile::~TagFile() {
    Close();
}

// The source is left with descriptor -1, so its destructor closes nothing and the descriptor keeps
// a single owner.
TagFile::TagFile(TagFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), position_(std::exchange(other.position_, 0)),
      lastErrno_(other.lastErrno_) {}

TagFile& TagFile::operator=(TagFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file and lose it. For
    // two different objects, Close releases the file held so far before the new descriptor
    // overwrites it.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        position_ = std::exchange(other.position_, 0);
        lastErrno_ = other.lastErrno_;
    }
    return *this;
}

// Stores the system's error number and hands the code back, so a failure is recorded and returned
// in one statement. Size and Identify are const and do not use it; LastErrno is unchanged by them.
FileError TagFile::Fail(FileError error, int err) {
    lastErrno_ = err;
    return error;
}

namespace {

// Opens what path names, having looked at it first through a descriptor that
// can neither read nor write (O_PATH): anything but a regular file is refused
// before it is opened for real, so a device is never opened for writing (an open
// alone can rewind a tape or raise a modem line). The real open goes through
// that descriptor, so it reaches the very file that was looked at.
int OpenRegular(const std::string& path, int flags, int& err) {
    int probe = -1;
    do {
        probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    } while (probe < 0 && errno == EINTR);
    if (probe < 0) {
        err = errno;
        return -1;
    }
    struct stat looked {};
    if (::fstat(probe, &looked) != 0 || !S_ISREG(looked.st_mode)) {
        // If fstat itself failed, looked is still all zeros, which is not a folder, so err becomes
        // EINVAL.
        err = S_ISDIR(looked.st_mode) ? EISDIR : EINVAL;
        ::close(probe);
        return -1;
    }
    const std::string viaProbe = "/proc/self/fd/" + std::to_string(probe);
    int fd = -1;
    do {
        fd = ::open(viaProbe.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: the path is opened again, and must still name what was looked at.
        do {
            fd = ::open(path.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
    }
    // errno is saved before the probe is closed, since close may overwrite it.
    err = fd < 0 ? errno : 0;
    ::close(probe);
    // Device and inode together name a file, so a difference means another file was opened. This
    // matters most for the second open by path, which does not go through the probe.
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != looked.st_dev ||
                    opened.st_ino != looked.st_ino)) {
        ::close(fd);
        err = EAGAIN;
        return -1;
    }
    return fd;
}

} // namespace

FileError TagFile::Open(const std::string& path, OpenMode mode) {
    Close();
    // O_NONBLOCK: should a named pipe take the file's place between the look and
    // the open, the open must not wait for a writer; regular files ignore the flag.
    const int flags = (mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    // A new attempt starts only when the path was found to name another file; other failures
    // return at once.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int err = 0;
        const int fd = OpenRegular(path, flags, err);
        if (fd < 0 && err == EAGAIN)
            continue;
        if (fd < 0)
            return Fail(err == ENOENT ? FileError::kNotFound : FileError::kOpen, err);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int e = errno;
            ::close(fd);
            return Fail(FileError::kOpen, e);
        }
        // A file of exactly 2147483647 bytes is accepted; one byte more is refused.
        if (st.st_size > kMaxFileSize) {
            ::close(fd);
            return Fail(FileError::kTooLarge, EFBIG);
        }
        if (mode == OpenMode::kReadWrite) {
            // A writer shuts out other writers that ask (another save of this
            // program, in this process or another); readers are never shut out.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                ::close(fd);
                // Only EWOULDBLOCK, meaning that the lock is held elsewhere, ends the open here;
                // after another flock failure the open carries on.
                return Fail(FileError::kLocked, EWOULDBLOCK);
            }
            // A save that held the lock may have renamed a new file into this
            // path meanwhile; the file now under the path is the one to work on.
            struct stat now {};
            if (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev ||
                now.st_ino != st.st_ino) {
                ::close(fd);
                // Closing the descriptor also dropped the lock on the replaced file, so the next
                // attempt starts afresh with whatever the path names then.
                continue;
            }
        }
        // The members are set only once all checks have passed, so a failed Open leaves the object
        // closed.
        fd_ = fd;
        position_ = 0;
        lastErrno_ = 0;
        return FileError::kNone;
    }
    // Each attempt found the path replaced, so the loop gives up instead of chasing it without
    // end.
    return Fail(FileError::kChanged, EAGAIN);
}

FileError TagFile::CreateAt(int folderFd, const std::string& name) {
    Close();
    int fd = -1;
    do {
        fd = ::openat(folderFd, name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // A full disk or quota is reported as a failed write and a lack of permission as a folder
        // problem. The rest, including a name that already exists (EEXIST), becomes kOpen.
        if (err == ENOSPC || err == EDQUOT)
            return Fail(FileError::kWrite, err);
        if (err == EACCES || err == EPERM || err == EROFS)
            return Fail(FileError::kFolder, err);
        return Fail(FileError::kOpen, err);
    }
    // 0600 whatever the umask: a journal with other bits is not taken for one.
    if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is kept before the clean-up calls can change it. The entry is then removed,
        // because this call created it and an unusable file must not stay behind.
        const int err = errno;
        ::close(fd);
        ::unlinkat(folderFd, name.c_str(), 0);
        return Fail(FileError::kOpen, err);
    }
    fd_ = fd;
    position_ = 0;
    lastErrno_ = 0;
    return FileError::kNone;
}

// Unlike Open, this takes no lock and does not check the size limit; a caller that needs the lock
// calls TryLock afterwards. O_NONBLOCK keeps the open from waiting on a named pipe, which the file
// type check then refuses.
FileError TagFile::OpenAt(int folderFd, const std::string& name) {
    Close();
    int fd = -1;
    do {
        fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno == ENOENT ? FileError::kNotFound : FileError::kOpen, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(FileError::kOpen, EINVAL);
    }
    fd_ = fd;
    position_ = 0;
    lastErrno_ = 0;
    return FileError::kNone;
}

bool TagFile::TryLock() {
    // LOCK_NB makes the call return at once instead of waiting. A closed object gives false.
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

// May be called repeatedly, as the test of fd_ keeps a descriptor from being closed twice.
// LastErrno is left alone, so it still tells of an earlier failure.
void TagFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    position_ = 0;
}

FileError TagFile::Read(std::span<std::uint8_t> dest) {
    const FileError error = ReadAt(position_, dest);
    if (error == FileError::kNone) {
        position_ += static_cast<std::int64_t>(dest.size());
    }
    return error;
}

FileError TagFile::ReadAt(std::int64_t position, std::span<std::uint8_t> dest) {
    if (fd_ < 0) {
        return Fail(FileError::kRead, EBADF);
    }
    if (position < 0) {
        return Fail(FileError::kRead, EINVAL);
    }
    std::size_t done = 0;
    // pread may return fewer bytes than asked for, so the loop asks for the rest: if 10 bytes are
    // wanted at 100 and 4 arrive, the next call wants 6 at 104. An empty dest succeeds without a
    // system call.
    while (done < dest.size()) {
        const ssize_t n = ::pread(fd_, dest.data() + done, dest.size() - done,
                                  static_cast<off_t>(position + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(FileError::kRead, errno);
        }
        if (n == 0) {
            // The file ended before dest was full. The error number is 0 because the system
            // reported no error, and dest may already hold the bytes that were there.
            return Fail(FileError::kShortRead, 0);
        }
        done += static_cast<std::size_t>(n);
    }
    return FileError::kNone;
}

FileError TagFile::Write(std::span<const std::uint8_t> source) {
    if (fd_ < 0) {
        return Fail(FileError::kWrite, EBADF);
    }
    const auto count = static_cast<std::int64_t>(source.size());
    // The end of the write is checked, not its start: at position 2147483640, 7 bytes still fit
    // and 8 are refused before anything is written.
    if (position_ + count > kMaxFileSize) {
        return Fail(FileError::kTooLarge, EFBIG);
    }
    if (!TakeWriteBudget(count)) {
        return Fail(FileError::kWrite, ENOSPC);
    }
    // Announced after the checks, so a refused write is neither seen by the hook nor counted. The
    // counter takes the full size beforehand and is not corrected if pwrite then fails.
    AnnounceFileStep(FileStep::kWrite, fd_, position_, source, count);
    bytesWritten += static_cast<std::uint64_t>(count);
    std::size_t done = 0;
    while (done < source.size()) {
        const ssize_t n = ::pwrite(fd_, source.data() + done, source.size() - done,
                                   static_cast<off_t>(position_ + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(FileError::kWrite, errno);
        }
        if (n == 0) {
            // No progress without an error is treated as a full disk; otherwise the loop could run
            // forever.
            return Fail(FileError::kWrite, ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    // The position moves only after the last byte. After a failure it still marks the start,
    // although some of the bytes may already be in the file.
    position_ += count;
    return FileError::kNone;
}

FileError TagFile::Seek(std::int64_t position) {
    if (fd_ < 0) {
        return Fail(FileError::kIo, EBADF);
    }
    if (position < 0) {
        return Fail(FileError::kIo, EINVAL);
    }
    if (position > kMaxFileSize) {
        return Fail(FileError::kTooLarge, EFBIG);
    }
    // Nothing is asked of the system here, and a position past the end of the file is allowed; a
    // write there leaves a gap that reads as zeros.
    position_ = position;
    return FileError::kNone;
}

FileError TagFile::Size(std::int64_t& size) const {
    // Cleared first, so a caller sees 0 and not an old value after a failure.
    size = 0;
    if (fd_ < 0) {
        return FileError::kIo;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return FileError::kIo;
    }
    if (st.st_size > kMaxFileSize) {
        return FileError::kTooLarge;
    }
    size = st.st_size;
    return FileError::kNone;
}

FileError TagFile::Truncate(std::int64_t length) {
    if (fd_ < 0) {
        return Fail(FileError::kIo, EBADF);
    }
    if (length < 0) {
        return Fail(FileError::kIo, EINVAL);
    }
    if (length > kMaxFileSize) {
        return Fail(FileError::kTooLarge, EFBIG);
    }
    std::int64_t current = 0;
    if (const FileError e = Size(current); e != FileError::kNone) {
        return Fail(e, errno);
    }
    // Only growth uses up the budget: from 1000 bytes to 1500 takes 500, while a cut to 800 takes
    // nothing. The position is not moved, so after a cut it can lie past the new end.
    if (length > current && !TakeWriteBudget(length - current)) {
        return Fail(FileError::kWrite, ENOSPC);
    }
    AnnounceFileStep(FileStep::kTruncate, fd_, length, {}, 0);
    int rc = 0;
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return Fail(errno == ENOSPC || errno == EFBIG ? FileError::kWrite : FileError::kIo, errno);
    }
    return FileError::kNone;
}

FileError TagFile::Flush() {
    return Sync(true);
}

FileError TagFile::SyncAll() {
    return Sync(false);
}

FileError TagFile::Sync(bool dataOnly) {
    if (fd_ < 0) {
        return Fail(FileError::kIo, EBADF);
    }
    AnnounceFileStep(FileStep::kSync, fd_, position_, {}, 0);
    int rc = 0;
    do {
        // fdatasync may leave out attributes that are not needed to read the data back, such as
        // times; fsync sends those as well.
        rc = dataOnly ? ::fdatasync(fd_) : ::fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // A failed flush means written data may not have reached the disk: a write failure.
        return Fail(FileError::kWrite, errno);
    }
    return FileError::kNone;
}

FileError TagFile::Reserve(std::int64_t length) {
    std::int64_t current = 0;
    if (const FileError e = Size(current); e != FileError::kNone) {
        return Fail(e, errno);
    }
    if (length <= current) {
        return FileError::kNone;
    }
    if (length > kMaxFileSize) {
        return Fail(FileError::kTooLarge, EFBIG);
    }
    // The budget is compared but not reduced, because the writes that later fill the reserved room
    // take their share themselves.
    if (injectedWriteBudget >= 0 && length - current > injectedWriteBudget) {
        return Fail(FileError::kWrite, ENOSPC);
    }
    int rc = 0;
    do {
        // FALLOC_FL_KEEP_SIZE sets blocks aside without changing the length. Going from 1000 to
        // 5000 reserves 4000 bytes starting at offset 1000.
        rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(current),
                         static_cast<off_t>(length - current));
    } while (rc != 0 && errno == EINTR);
    // A file system that cannot reserve room does not stop the save, so kNone is no promise that
    // later writes will fit.
    if (rc == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
        return FileError::kNone;
    }
    return Fail(errno == ENOSPC || errno == EDQUOT ? FileError::kWrite : FileError::kIo, errno);
}

FileError TagFile::CopyFrom(TagFile& source, std::int64_t from, std::int64_t count) {
    if (fd_ < 0 || source.fd_ < 0) {
        return Fail(FileError::kIo, EBADF);
    }
    if (from < 0 || count < 0) {
        return Fail(FileError::kIo, EINVAL);
    }
    if (position_ + count > kMaxFileSize) {
        return Fail(FileError::kTooLarge, EFBIG);
    }
    if (!TakeWriteBudget(count)) {
        return Fail(FileError::kWrite, ENOSPC);
    }
    AnnounceFileStep(FileStep::kCopy, fd_, position_, {}, count);
    bytesWritten += static_cast<std::uint64_t>(count);
    std::int64_t done = 0;
    // The kernel copies without the bytes passing through this process (and may
    // share the blocks, on file systems that can); where it cannot, a buffer does.
    bool kernelCopy = true;
    std::vector<std::uint8_t> buffer;
    while (done < count) {
        if (kernelCopy) {
            // Both offsets are passed by pointer, so the kernel advances these copies and leaves
            // the descriptors' own offsets alone. They are worked out anew from done on each
            // round.
            loff_t in = from + done;
            loff_t out = position_ + done;
            const ssize_t n = ::copy_file_range(source.fd_, &in, fd_, &out,
                                                static_cast<std::size_t>(count - done), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == 0) {
                // The source ended before count bytes were copied.
                return Fail(FileError::kShortRead, 0);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != ETXTBSY && errno != EBADF) {
                return Fail(errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? FileError::kWrite
                                                                                 : FileError::kIo,
                            errno);
            }
            // These errors mean that the kernel cannot copy between these two files, so the buffer
            // takes over for good. done is kept, so copying goes on where the kernel stopped. The
            // buffer is allocated only now, as a kernel copy needs none.
            kernelCopy = false;
            buffer.resize(256 * 1024);
        }
        // The last piece may be shorter: 600 KiB goes through the buffer as 256, 256 and 88 KiB.
        const auto piece =
            static_cast<std::size_t>(std::min<std::int64_t>(count - done, buffer.size()));
        const std::span<std::uint8_t> bytes(buffer.data(), piece);
        if (const FileError e = source.ReadAt(from + done, bytes); e != FileError::kNone) {
            // The read failed on source, so its error number is copied here, where the caller will
            // look for it.
            return Fail(e, source.lastErrno_);
        }
        std::size_t written = 0;
        while (written < piece) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + written, piece - written,
                         static_cast<off_t>(position_ + done + static_cast<std::int64_t>(written)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return Fail(FileError::kWrite, n < 0 ? errno : ENOSPC);
            }
            written += static_cast<std::size_t>(n);
        }
        done += static_cast<std::int64_t>(piece);
    }
    position_ += count;
    return FileError::kNone;
}

FileError TagFile::Identify(FileIdentity& identity) const {
    if (fd_ < 0) {
        return FileError::kIo;
    }
    struct stat st {};
    struct statfs fs {};
    // Asks through the descriptor and not a path, so the answer is about the open file even if its
    // name has since passed to another one.
    if (::fstat(fd_, &st) != 0 || ::fstatfs(fd_, &fs) != 0) {
        return FileError::kIo;
    }
    identity = IdentityOf(st, fs);
    return FileError::kNone;
}

FileAttributes GetFileAttributes(const std::string& path) {
    FileAttributes attributes;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // With nothing found, every field keeps its default of false, so callers should look at
        // exists first.
        return attributes;
    }
    attributes.exists = true;
    attributes.directory = S_ISDIR(st.st_mode);
    attributes.regular = S_ISREG(st.st_mode);
    // Both tests are needed: access succeeds for root even when the owner's write bit is off, and
    // the bit may be on while this user has no right to write.
    attributes.readOnly = (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
    const std::string_view view(path);
    const std::size_t slash = view.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? view : view.substr(slash + 1);
    // Judged by the last part of the path as given, even where stat followed a symbolic link:
    // "/music/.a.mp3" is hidden, while "/music/" has an empty last part and is not. "." and ".."
    // are folder references, not hidden names.
    attributes.hidden = !name.empty() && name.front() == '.' && name != "." && name != "..";
    return attributes;
}

} // namespace cadmira::id3v2
