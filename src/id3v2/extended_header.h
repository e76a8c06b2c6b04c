#pragma once
// The extended header of versions 3 and 4. Version 3: a plain size field (6, or
// 10 with a CRC), two flag bytes, the declared padding size and the CRC.
// Version 4: a 7-bit size of the whole header, a count of flag bytes, one flag
// byte, and per flag set a length byte with its data (update, CRC as five 7-bit
// bytes, restrictions). In memory both versions use the version 4 flag layout.

#include "id3v2/format.h"
#include "id3v2/header_bytes.h"
#include "id3v2/result_codes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace cadmira::id3v2 {

struct ExtendedHeader {
    std::uint32_t size = 0;        // the size field as read (ExtHeaderSize)
    std::uint8_t flags = 0;        // ExtFlags: kExtUpdate, kExtCrc, kExtRestrictions
    std::uint32_t paddingSize = 0; // version 3: the padding it declares
    std::uint32_t crc = 0;
    std::uint8_t restrictions = 0; // version 4

    // Reading takes two pieces: this many bytes first, then as many as
    // ParseFirstPiece says (the version 3 CRC, the rest of a version 4 header).
    [[nodiscard]] static constexpr std::uint32_t FirstPieceSize(std::uint8_t version) {
        return version == 3 ? 10 : 4;
    }
    // Returns the size of the second piece; nullopt when the header is malformed
    // (version 4: a size below 6). Undefined flags add kWarnExtendedHeader.
    std::optional<std::uint32_t>
    ParseFirstPiece(std::uint8_t version, std::span<const std::uint8_t> bytes, TagResult& result);
    // False when the header is malformed (version 4: no flag byte, flag data cut
    // short, CRC data shorter than 5 bytes). Fields parsed before that are kept.
    bool ParseSecondPiece(std::uint8_t version, std::span<const std::uint8_t> bytes,
                          TagResult& result);

    // The bytes as written. With unsync (version 3) the padding size and CRC are
    // unsynchronised among themselves; the byte after them never calls for it.
    [[nodiscard]] HeaderBytes Render(std::uint8_t version, bool unsync) const;
};

} // namespace cadmira::id3v2
