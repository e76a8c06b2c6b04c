#include "audio/input_file.h"

#include "audio/audio_library.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::audio {

std::unique_ptr<InputFile> InputFile::open(const std::string& path, int& error) {
    // Opened without waiting: a named pipe would otherwise block until a writer
    // comes. Anything but a regular file is refused before it is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ENOMEM ? kErrorMemory : kErrorFileOpen;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = kErrorFileOpen;
        return nullptr;
    }
    // Reads of a regular file then behave as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<InputFile>(Key{}, fd, static_cast<std::uint64_t>(st.st_size), path);
}

InputFile::InputFile(Key /*key*/, int fd, std::uint64_t size, std::string path)
    : fd_(fd), size_(size), path_(std::move(path)) {}

InputFile::~InputFile() {
    ::close(fd_);
}

long long InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

} // namespace cadmira::audio
