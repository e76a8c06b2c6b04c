#pragma once
// A regular file opened for reading at offsets, closed with its owner.

#include "audio/mpeg_probe.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cadmira::audio {

class InputFile final : public ByteReader {
public:
    // nullptr when the path is missing, unreadable or not a regular file (a folder,
    // a named pipe, a device: refused without waiting for them);
    // error then holds the library's error code.
    static std::unique_ptr<InputFile> open(const std::string& path, int& error);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    long long readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

    // Only open() makes one.
    class Key {
        friend class InputFile;
        Key() = default;
    };
    InputFile(Key, int fd, std::uint64_t size, std::string path);

private:
    int fd_;
    std::uint64_t size_;
    std::string path_;
};

} // namespace cadmira::audio
