#pragma once
// The in-place move of everything behind a tag when the tag changes size, and
// the 16 KiB write-behind buffer through which a save writes all its bytes.
// No temporary file: the file grows by at most the tag's growth.

#include "id3v2/tag_file.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace cadmira::id3v2 {

// The largest piece moved, read or written at once, and the size of the write buffer.
inline constexpr std::uint32_t kBlockSize = 0x4000;

// Collects bytes and writes them to the file at its current position in whole
// 16 KiB blocks. Buffered bytes land wherever the file stands when the block
// fills or is flushed, so callers move the file only while nothing is buffered.
class TagByteWriter {
public:
    explicit TagByteWriter(TagFile& file);
    // Collects every byte in memory instead, for a tag compared with the old one
    // before anything is written.
    explicit TagByteWriter(std::vector<std::uint8_t>& memory);

    // Appends the bytes; an empty span flushes what is buffered.
    FileError WriteTagBytes(std::span<const std::uint8_t> bytes);
    FileError Flush() { return WriteTagBytes({}); }
    // Forgets buffered bytes after a failure.
    void Drop() { used_ = 0; }
    [[nodiscard]] std::uint32_t Buffered() const { return used_; }

private:
    TagFile* file_ = nullptr;
    std::vector<std::uint8_t>* memory_ = nullptr;
    std::vector<std::uint8_t> page_;
    std::uint32_t used_ = 0;
};

// Called after each piece moved, with the piece's size.
using MoveProgress = std::function<void(std::uint32_t bytes)>;

// How a move changes the file, computed before anything is touched.
struct RelocationPlan {
    std::int64_t fileSize = 0;   // S, when the move begins
    std::uint32_t behindTag = 0; // A: bytes behind the old tag
    std::uint32_t appended = 0;  // bytes the file is lengthened by before anything moves
};

[[nodiscard]] RelocationPlan PlanRelocation(std::int64_t fileSize, std::uint32_t tagOffset,
                                            std::uint32_t oldTagSize, std::uint32_t newTagSize);

// Moves the bytes behind the old tag [tagOffset, tagOffset + oldTagSize) so that
// they start at tagOffset + newTagSize, and sets the file's length to match.
// When the tag grows, the file is first lengthened to its final length; if that
// fails (disk full) it is cut back and the file is exactly as it was. Only a
// failure after that (a device error in the middle of the move) can leave the
// bytes partly moved. The writer must be empty on entry and is empty on return.
FileError RelocateAudio(TagFile& file, TagByteWriter& writer, std::uint32_t tagOffset,
                        std::uint32_t oldTagSize, std::uint32_t newTagSize,
                        const MoveProgress& progress);

} // namespace cadmira::id3v2
