/*
 * Converts between the ten raw bytes of a tag header and a TagHeader: Parse accepts the bytes only
 * if the whole pattern fits, and Render builds them again with the flags filtered.
 */
#include "id3v2/tag_header.h"

#include <algorithm>

namespace cadmira::id3v2 {

std::optional<TagHeader> TagHeader::Parse(std::span<const std::uint8_t, kTagHeaderSize> bytes) {
    const bool isHeader =
        std::equal(kTagIdentifier.begin(), kTagIdentifier.end(), bytes.begin()) &&
        bytes[3] < 0xFF && bytes[4] < 0xFF &&
        std::all_of(bytes.begin() + 6, bytes.end(), [](std::uint8_t b) { return b < 0x80; });
    if (!isHeader)
        return std::nullopt;
    TagHeader header;
    header.version = bytes[3];
    header.revision = bytes[4];
    // Kept unfiltered, so a caller can still see bits that the version does not define.
    header.flags = bytes[5];
    // Each byte carries seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257.
    header.bodySize = ReadSevenBit(bytes.subspan<6, 4>());
    return header;
}

std::array<std::uint8_t, kTagHeaderSize> TagHeader::Render() const {
    const auto size = WriteSevenBit(bodySize);
    return {kTagIdentifier[0],
            kTagIdentifier[1],
            kTagIdentifier[2],
            version,
            revision,
            static_cast<std::uint8_t>(flags & DefinedFlags(version) & ~kHeaderFooter),
            size[0],
            size[1],
            size[2],
            size[3]};
}

} // namespace cadmira::id3v2
