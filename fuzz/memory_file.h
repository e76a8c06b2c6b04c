// One in-memory file for a whole fuzzing run, reached through its /proc path,
// so the tag library opens it as it opens any file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0)
            std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The file now holds exactly these bytes; returns its path.
    const std::string& Fill(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0)
            std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }

    std::vector<std::uint8_t> Contents() const {
        std::vector<std::uint8_t> out;
        std::uint8_t buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n < 0)
                std::abort();
            if (n == 0)
                return out;
            out.insert(out.end(), buffer, buffer + n);
            at += n;
        }
    }

private:
    int fd_;
    std::string path_;
};
