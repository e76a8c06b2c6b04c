#pragma once
// Where a tag is loaded from: an open file, or bytes already in memory (a test
// fixture, a fuzzer's input, a file another layer has read). The loader asks
// only for the length and for exact reads at a position.

#include "id3v2/tag_file.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace cadmira::id3v2 {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The length of what the source holds now.
    virtual FileError Size(std::int64_t& size) const = 0;
    // Exactly dest.size() bytes at position; kShortRead when the source ends first.
    virtual FileError ReadAt(std::int64_t position, std::span<std::uint8_t> dest) = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(TagFile& file) : file_(file) {}
    FileError Size(std::int64_t& size) const override { return file_.Size(size); }
    FileError ReadAt(std::int64_t position, std::span<std::uint8_t> dest) override {
        return file_.ReadAt(position, dest);
    }

private:
    TagFile& file_;
};

// The bytes must outlive the source. Like a file, it holds less than 2 GiB.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    FileError Size(std::int64_t& size) const override {
        size = static_cast<std::int64_t>(bytes_.size());
        return size > kMaxFileSize ? FileError::kTooLarge : FileError::kNone;
    }
    FileError ReadAt(std::int64_t position, std::span<std::uint8_t> dest) override {
        if (position < 0 || static_cast<std::uint64_t>(position) > bytes_.size() ||
            dest.size() > bytes_.size() - static_cast<std::size_t>(position))
            return FileError::kShortRead;
        std::copy_n(bytes_.begin() + position, dest.size(), dest.begin());
        return FileError::kNone;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

} // namespace cadmira::id3v2
