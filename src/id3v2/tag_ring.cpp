#include "id3v2/tag_ring.h"

#include "id3v2/frame_index.h"
#include "id3v2/unsync.h"

#include <algorithm>

namespace cadmira::id3v2 {
namespace {

constexpr std::uint32_t kMask = TagRing::kRingSize - 1;

} // namespace

TagRing::TagRing(ByteSource& source, std::int64_t bodyStart, std::uint32_t bodySize,
                 bool removeUnsync)
    : source_(source), readFrom_(bodyStart),
      ring_(std::make_unique_for_overwrite<std::uint8_t[]>(kRingSize)), bodySize_(bodySize),
      inFile_(bodySize), removeUnsync_(removeUnsync) {}

// Reads n bytes from the file to the ring's write position, in pieces that
// never cross a page end.
void TagRing::ReadPieces(std::uint32_t n) {
    while (n > 0 && error_ == FileError::kNone) {
        const std::uint32_t writePos = (readPos_ + avail_) & kMask;
        const std::uint32_t room = kPageSize - (writePos % kPageSize);
        const std::uint32_t k = std::min(n, room);
        error_ = source_.ReadAt(readFrom_, std::span(ring_.get() + writePos, k));
        if (error_ != FileError::kNone)
            return;
        readFrom_ += k;
        n -= k;
        inFile_ -= k;
        avail_ += k;
        UpdateProgress();
    }
}

void TagRing::UpdateProgress() {
    if (progress_ == nullptr)
        return;
    const std::uint64_t done = std::uint64_t{10} + BytesReadFromFile();
    *progress_ = static_cast<std::uint8_t>(done * 100 / (std::uint64_t{bodySize_} + 10));
}

FileError TagRing::FirstFill() {
    readPos_ = 0;
    avail_ = 0;
    ReadPieces(std::min(bodySize_, kRingSize));
    if (error_ == FileError::kNone && removeUnsync_ && avail_ >= 2)
        avail_ -= RemoveUnsync(0, avail_ - 1);
    return error_;
}

FileError TagRing::Refill() {
    const std::uint32_t before = avail_;
    const std::uint32_t n = std::min(kRingSize - avail_, inFile_);
    ReadPieces(n);
    if (error_ != FileError::kNone || n == 0 || !removeUnsync_)
        return error_;
    // The old last byte was left unjudged for want of a follower; judge it now
    // with its stored predecessor. When the previous pass dropped the 0x00 just
    // before it, its stored predecessor is gone and it cannot be a dropped byte
    // itself, so the pass starts at it and goes on with the first new byte.
    // (Reads keep two bytes in the ring, so fewer is only a safety net.)
    const std::uint32_t back = std::min(before, unsyncEndedOnRemoval_ ? 1u : 2u);
    const std::uint32_t first = (readPos_ + before - back) & kMask;
    const std::uint32_t last = (readPos_ + avail_ - 1) & kMask;
    avail_ -= RemoveUnsync(first, last);
    return error_;
}

// Drops the 0x00 bytes that unsynchronisation inserted between the ring
// positions first and last (neither of them dropped: last is judged by the next
// pass, once the byte after it has arrived); returns how many were dropped.
std::uint32_t TagRing::RemoveUnsync(std::uint32_t first, std::uint32_t last) {
    return static_cast<std::uint32_t>(
        RemoveUnsyncInRing(std::span(ring_.get(), kRingSize), first, last, unsyncEndedOnRemoval_));
}

std::uint32_t TagRing::Take(std::vector<std::uint8_t>& dest, std::uint32_t count) {
    std::uint32_t taken = 0;
    while (count > 0 && error_ == FileError::kNone) {
        const std::uint32_t offset = readPos_ % kPageSize;
        std::uint32_t chunk = std::min(kPageSize - offset, count);
        // Keep two bytes in the ring so that the next unsynchronisation pass
        // can judge the last one against its predecessor.
        if (inFile_ > 0 && avail_ < chunk + 2 && Refill() != FileError::kNone)
            break;
        chunk = std::min(chunk, avail_);
        if (chunk == 0)
            break; // the body ended
        const std::uint8_t* from = ring_.get() + readPos_;
        dest.insert(dest.end(), from, from + chunk);
        count -= chunk;
        taken += chunk;
        avail_ -= chunk;
        readPos_ = (readPos_ + chunk) & kMask;
    }
    return taken;
}

std::uint32_t TFrameIndex::ReadData(std::uint32_t i, TagRing& body, std::uint32_t n) {
    auto& data = Data(i);
    data.reserve(data.size() + std::min(n, body.BytesLeft()));
    return body.Take(data, n);
}

} // namespace cadmira::id3v2
