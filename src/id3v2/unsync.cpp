#include "id3v2/unsync.h"

namespace cadmira::id3v2 {

std::size_t CountUnsyncInsertions(std::span<const std::uint8_t> bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && NeedsUnsyncAfterFF(bytes[i + 1]))
            ++count;
    }
    return count;
}

void ApplyUnsyncInPlace(std::vector<std::uint8_t>& bytes) {
    const std::size_t growth = CountUnsyncInsertions(bytes);
    if (growth == 0)
        return;
    const std::size_t oldSize = bytes.size();
    bytes.resize(oldSize + growth);
    // Move backwards so every byte is read before its place is overwritten.
    std::size_t dst = bytes.size();
    std::size_t src = oldSize;
    // The last byte never gets an inserted zero.
    bytes[--dst] = bytes[--src];
    while (src > 0) {
        --src;
        if (bytes[src] == 0xFF && NeedsUnsyncAfterFF(bytes[src + 1]))
            bytes[--dst] = 0x00;
        bytes[--dst] = bytes[src];
    }
}

std::size_t RemoveUnsyncInPlace(std::span<std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < 3)
        return n;
    std::size_t dst = 1;
    // prev holds the stored predecessor of bytes[i], which compaction may have overwritten.
    std::uint8_t prev = bytes[0];
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint8_t cur = bytes[i];
        const bool drop =
            cur == 0x00 && prev == 0xFF && i + 1 < n && NeedsUnsyncAfterFF(bytes[i + 1]);
        if (!drop)
            bytes[dst++] = cur;
        prev = cur;
    }
    return dst;
}

} // namespace cadmira::id3v2
