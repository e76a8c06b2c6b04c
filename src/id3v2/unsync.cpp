#include "id3v2/unsync.h"

#include <cassert>

namespace cadmira::id3v2 {

namespace {

// Whether a 0x00 goes after bytes[i] (0xFF) in the file.
bool InsertAfter(std::span<const std::uint8_t> bytes, std::size_t i,
                 std::optional<std::uint8_t> follower) {
    if (bytes[i] != 0xFF)
        return false;
    if (i + 1 < bytes.size())
        return NeedsUnsyncAfterFF(bytes[i + 1]);
    return follower.has_value() && NeedsUnsyncAfterFF(*follower);
}

// Drops, within a stretch of span bytes reached through at(k), every 0x00 that
// follows a 0xFF and is followed by a byte that calls for it, compacting toward
// the start. The first and the last byte are never dropped. Returns how many
// were dropped; lastWasRemoved tells whether the byte before the last was one.
template <typename At> std::size_t RemoveUnsync(At at, std::size_t span, bool& lastWasRemoved) {
    lastWasRemoved = false;
    if (span < 3)
        return 0;
    std::size_t write = 1;
    std::uint8_t prev = at(0); // the stored predecessor, which compaction may overwrite
    std::size_t removed = 0;
    for (std::size_t k = 1; k + 1 < span; ++k) {
        const std::uint8_t cur = at(k);
        const bool drop = cur == 0x00 && prev == 0xFF && NeedsUnsyncAfterFF(at(k + 1));
        if (drop)
            ++removed;
        else
            at(write++) = cur;
        lastWasRemoved = drop;
        prev = cur;
    }
    at(write) = at(span - 1);
    return removed;
}

} // namespace

std::size_t UnsyncGrowth(std::span<const std::uint8_t> bytes,
                         std::optional<std::uint8_t> follower) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        n += InsertAfter(bytes, i, follower) ? 1 : 0;
    return n;
}

std::size_t UnsyncInPlace(std::span<std::uint8_t> buffer, std::size_t count,
                          std::optional<std::uint8_t> follower) {
    const std::span<const std::uint8_t> bytes = buffer.first(count);
    const std::size_t growth = UnsyncGrowth(bytes, follower);
    assert(count + growth <= buffer.size());
    // From the end backward, so every byte is read before its place is overwritten.
    std::size_t write = count + growth;
    for (std::size_t i = count; i-- > 0 && write > i;) {
        if (InsertAfter(bytes, i, follower))
            buffer[--write] = 0x00;
        buffer[--write] = buffer[i];
    }
    return growth;
}

void ApplyUnsyncInPlace(std::vector<std::uint8_t>& bytes) {
    const std::size_t count = bytes.size();
    const std::size_t growth = UnsyncGrowth(bytes);
    if (growth == 0)
        return;
    bytes.resize(count + growth);
    UnsyncInPlace(bytes, count, std::nullopt);
}

std::size_t RemoveUnsyncInPlace(std::span<std::uint8_t> bytes) {
    bool lastWasRemoved = false;
    return bytes.size() - RemoveUnsync([bytes](std::size_t k) -> std::uint8_t& { return bytes[k]; },
                                       bytes.size(), lastWasRemoved);
}

std::size_t RemoveUnsyncInRing(std::span<std::uint8_t> ring, std::size_t first, std::size_t last,
                               bool& endedOnRemoval) {
    const std::size_t mask = ring.size() - 1;
    assert((ring.size() & mask) == 0);
    return RemoveUnsync(
        [ring, first, mask](std::size_t k) -> std::uint8_t& { return ring[(first + k) & mask]; },
        ((last - first) & mask) + 1, endedOnRemoval);
}

} // namespace cadmira::id3v2
