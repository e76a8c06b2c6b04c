#pragma once
// The window through which a tag body is read: a ring of 64 KiB (four pages of
// 16 KiB) refilled from the file in pieces of at most 16 KiB. For a version 3
// tag with the unsynchronisation flag, the body's unsynchronisation is undone
// in the ring as the bytes arrive, so the reader only ever sees restored bytes.
// However large the tag, no more than the ring is buffered.

#include "id3v2/byte_source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace cadmira::id3v2 {

class TagRing {
public:
    static constexpr std::uint32_t kPageSize = 0x4000;
    static constexpr std::uint32_t kRingSize = 4 * kPageSize;

    // The body starts at bodyStart in the source.
    TagRing(ByteSource& source, std::int64_t bodyStart, std::uint32_t bodySize, bool removeUnsync);

    // Fills the ring from the start of the body.
    FileError FirstFill();

    // Appends up to count further bytes of the restored body to dest; fewer
    // only when the body ends first. A file failure is kept in Error().
    std::uint32_t Take(std::vector<std::uint8_t>& dest, std::uint32_t count);

    // Bytes of the body still to consume: exact once the file is drained, an
    // upper bound before (bytes still in the file may shrink when restored).
    [[nodiscard]] std::uint32_t BytesLeft() const { return inFile_ + avail_; }
    // Body bytes read from the file so far.
    [[nodiscard]] std::uint32_t BytesReadFromFile() const { return bodySize_ - inFile_; }
    // Bytes waiting in the ring.
    [[nodiscard]] std::uint32_t Available() const { return avail_; }
    [[nodiscard]] FileError Error() const { return error_; }

    // Keeps *percent at the share of the whole tag (10-byte header included)
    // read from the file, updated after every piece read.
    void TrackProgress(std::uint8_t* percent) { progress_ = percent; }
    void UpdateProgress();

private:
    void ReadPieces(std::uint32_t n);
    FileError Refill();
    std::uint32_t RemoveUnsync(std::uint32_t first, std::uint32_t last);

    ByteSource& source_;
    std::int64_t readFrom_; // where the next piece of the body is read
    std::unique_ptr<std::uint8_t[]> ring_;
    std::uint32_t bodySize_;
    std::uint32_t inFile_;    // body bytes not yet read from the file
    std::uint32_t avail_ = 0; // restored bytes in the ring not yet consumed
    std::uint32_t readPos_ = 0;
    bool removeUnsync_;
    bool unsyncEndedOnRemoval_ = false;
    FileError error_ = FileError::kNone;
    std::uint8_t* progress_ = nullptr;
};

} // namespace cadmira::id3v2
