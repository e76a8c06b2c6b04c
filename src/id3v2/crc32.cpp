#include "id3v2/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace cadmira::id3v2 {

void UpdateCrc32(std::span<const std::uint8_t> bytes, std::uint32_t& value) {
    // zlib complements on entry and exit; undo both to get the bare register update.
    uLong crc = ~value & 0xFFFFFFFFu;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        crc = crc32(crc, bytes.data() + done, piece);
        done += piece;
    }
    value = static_cast<std::uint32_t>(~crc);
}

} // namespace cadmira::id3v2
