#include "id3v2/tag_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cadmira::id3v2 {

namespace {

// Bytes that may still be written before the injected failure; negative: no failure.
std::int64_t injectedWriteBudget = -1;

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
    injectedWriteBudget = bytes < 0 ? -1 : bytes;
}

TagResult ToTagResult(FileError error) {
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
    case FileError::kIo:
        return kErrorIo;
    }
    return kErrorIo;
}

std::string_view Describe(FileError error) {
    switch (error) {
    case FileError::kNone:
        return "no error";
    case FileError::kNotFound:
        return "the file does not exist";
    case FileError::kOpen:
        return "the file cannot be opened";
    case FileError::kShortRead:
        return "the file ended before the expected data";
    case FileError::kRead:
        return "the file could not be read";
    case FileError::kWrite:
        return "the file could not be written";
    case FileError::kTooLarge:
        return "the file is 2 GiB or larger";
    case FileError::kIo:
        return "an input/output error occurred";
    }
    return "an input/output error occurred";
}

TagFile::~TagFile() {
    Close();
}

TagFile::TagFile(TagFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), position_(std::exchange(other.position_, 0)),
      lastErrno_(other.lastErrno_) {}

TagFile& TagFile::operator=(TagFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        position_ = std::exchange(other.position_, 0);
        lastErrno_ = other.lastErrno_;
    }
    return *this;
}

FileError TagFile::Fail(FileError error, int err) {
    lastErrno_ = err;
    return error;
}

FileError TagFile::Open(const std::string& path, OpenMode mode) {
    Close();
    // O_NONBLOCK: opening a named pipe must not wait for a writer; anything but
    // a regular file is refused below, and regular files ignore the flag.
    const int flags = (mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Fail(errno == ENOENT ? FileError::kNotFound : FileError::kOpen, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(FileError::kOpen, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(FileError::kOpen, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    if (st.st_size > kMaxFileSize) {
        ::close(fd);
        return Fail(FileError::kTooLarge, EFBIG);
    }
    // A writer shuts out other writers that ask (another save of this program,
    // in this process or another); readers are never shut out.
    if (mode == OpenMode::kReadWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
        ::close(fd);
        return Fail(FileError::kOpen, EWOULDBLOCK);
    }
    fd_ = fd;
    position_ = 0;
    lastErrno_ = 0;
    return FileError::kNone;
}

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
    if (position_ + count > kMaxFileSize) {
        return Fail(FileError::kTooLarge, EFBIG);
    }
    if (!TakeWriteBudget(count)) {
        return Fail(FileError::kWrite, ENOSPC);
    }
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
            return Fail(FileError::kWrite, ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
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
    position_ = position;
    return FileError::kNone;
}

FileError TagFile::Size(std::int64_t& size) const {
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
    if (length > current && !TakeWriteBudget(length - current)) {
        return Fail(FileError::kWrite, ENOSPC);
    }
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
    if (fd_ < 0) {
        return Fail(FileError::kIo, EBADF);
    }
    int rc = 0;
    do {
        rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // A failed flush means written data may not have reached the disk: a write failure.
        return Fail(FileError::kWrite, errno);
    }
    return FileError::kNone;
}

FileAttributes GetFileAttributes(const std::string& path) {
    FileAttributes attributes;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return attributes;
    }
    attributes.exists = true;
    attributes.directory = S_ISDIR(st.st_mode);
    attributes.readOnly = (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
    const std::string_view view(path);
    const std::size_t slash = view.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? view : view.substr(slash + 1);
    attributes.hidden = !name.empty() && name.front() == '.' && name != "." && name != "..";
    return attributes;
}

} // namespace cadmira::id3v2
