#include "id3v2/header_unsync.h"

#include "id3v2/unsync.h"

#include <cassert>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// Positions (within bytes) of the 0xFF bytes that get a 0x00 after them. A 0xFF
// followed by a byte below 0xE0 leaves that byte unjudged, which is harmless
// since such a byte is never 0xFF.
template <typename Visit>
void ForEachInsertion(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> follower,
                      Visit visit) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != 0xFF) {
            ++i;
            continue;
        }
        const bool last = i + 1 == bytes.size();
        if (last && !follower) {
            return;
        }
        const std::uint8_t next = last ? *follower : bytes[i + 1];
        if (NeedsUnsyncAfterFF(next)) {
            visit(i);
            ++i;
        } else {
            i += 2;
        }
    }
}

} // namespace

std::size_t UnsyncGrowth(std::span<const std::uint8_t> bytes,
                         std::optional<std::uint8_t> follower) {
    std::size_t n = 0;
    ForEachInsertion(bytes, follower, [&n](std::size_t) { ++n; });
    return n;
}

std::size_t UnsyncInPlace(std::span<std::uint8_t> buffer, std::size_t count,
                          std::optional<std::uint8_t> follower) {
    std::vector<std::size_t> points; // the 0xFF bytes that get a 0x00 after them
    ForEachInsertion(buffer.first(count), follower,
                     [&points](std::size_t at) { points.push_back(at); });
    const std::size_t growth = points.size();
    assert(count + growth <= buffer.size());
    // From the end backward, so every byte moves once, straight to its final place.
    std::size_t write = count + growth;
    for (std::size_t i = count; i-- > 0 && write > i;) {
        if (!points.empty() && points.back() == i) {
            buffer[--write] = 0x00;
            points.pop_back();
        }
        buffer[--write] = buffer[i];
    }
    return growth;
}

} // namespace cadmira::id3v2
