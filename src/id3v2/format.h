#pragma once
// The vocabulary of an ID3v2 tag of major version 3 or 4: sizes, identifiers,
// flag bits, the two integer encodings and the conversion of version 3 frame
// flags to the version 4 layout that frames carry in memory. The structures
// built from them parse and render themselves (tag_header.h,
// extended_header.h, frame_header.h).

#include <array>
#include <cstdint>
#include <span>

namespace cadmira::id3v2 {

inline constexpr std::uint32_t kTagHeaderSize = 10;
inline constexpr std::uint32_t kFrameHeaderSize = 10;
// The tag size field holds 28 bits.
inline constexpr std::uint32_t kMaxTagBodySize = 0x0FFFFFFF;
// A version 3 frame must end within this many bytes from the tag's first byte;
// also the most a compressed frame may inflate to.
inline constexpr std::uint32_t kMaxFrameEnd = 0x10000000;

inline constexpr std::array<std::uint8_t, 3> kTagIdentifier{0x49, 0x44, 0x33}; // "ID3"
// A version 4 footer repeats the header with this identifier; none is written or read.
inline constexpr std::array<std::uint8_t, 3> kFooterIdentifier{0x33, 0x44, 0x49}; // "3DI"
// A frame-header slot starting with these bytes is padding (written by some encoders).
inline constexpr std::array<std::uint8_t, 4> kPaddingMarker{0x4D, 0x50, 0x33, 0x65}; // "MP3e"

// Tag header flags (HeaderFlags).
inline constexpr std::uint8_t kHeaderUnsync = 0x80;
inline constexpr std::uint8_t kHeaderExtended = 0x40;
inline constexpr std::uint8_t kHeaderExperimental = 0x20;
inline constexpr std::uint8_t kHeaderFooter = 0x10; // version 4 only
inline constexpr std::uint8_t kHeaderUndefinedV3 = 0x1F;
inline constexpr std::uint8_t kHeaderUndefinedV4 = 0x0F;

// Extended header flags (ExtFlags), in the version 4 layout for both versions.
inline constexpr std::uint8_t kExtUndefinedHigh = 0x80; // version 4: defined nowhere, data skipped
inline constexpr std::uint8_t kExtUpdate = 0x40;
inline constexpr std::uint8_t kExtCrc = 0x20;
inline constexpr std::uint8_t kExtRestrictions = 0x10;
inline constexpr std::uint8_t kExtUndefinedLow = 0x0F;
// The version 3 extended header's own CRC bit (first flag byte).
inline constexpr std::uint8_t kExtV3Crc = 0x80;

// Frame status flags, version 4 layout (element 1 of Flags / DataFlags).
inline constexpr std::uint8_t kStatusTagAlterPreservation = 0x40;
inline constexpr std::uint8_t kStatusFileAlterPreservation = 0x20;
inline constexpr std::uint8_t kStatusReadOnly = 0x10;

// Frame format flags, version 4 layout (element 2 of Flags / DataFlags).
inline constexpr std::uint8_t kFormatGrouping = 0x40;
inline constexpr std::uint8_t kFormatCompression = 0x08;
inline constexpr std::uint8_t kFormatEncryption = 0x04;
inline constexpr std::uint8_t kFormatUnsync = 0x02;
inline constexpr std::uint8_t kFormatDataLength = 0x01;

// Version 3 frame format flags as stored.
inline constexpr std::uint8_t kV3FormatCompression = 0x80;
inline constexpr std::uint8_t kV3FormatEncryption = 0x40;
inline constexpr std::uint8_t kV3FormatGrouping = 0x20;

// Plain 32-bit, most significant byte first.
[[nodiscard]] constexpr std::uint32_t ReadPlain32(std::span<const std::uint8_t, 4> b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

// 7-bit ("synchsafe"): each byte weighted by 2^7 as it stands; bit 7 is neither
// tested nor masked here (the tag header tests it separately).
[[nodiscard]] constexpr std::uint32_t ReadSevenBit(std::span<const std::uint8_t, 4> b) {
    return (std::uint32_t{b[0]} << 21) + (std::uint32_t{b[1]} << 14) + (std::uint32_t{b[2]} << 7) +
           std::uint32_t{b[3]};
}

[[nodiscard]] constexpr std::array<std::uint8_t, 4> WritePlain32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Values above 0x0FFFFFFF lose their high bits; callers check the limit first.
[[nodiscard]] constexpr std::array<std::uint8_t, 4> WriteSevenBit(std::uint32_t v) {
    return {static_cast<std::uint8_t>((v >> 21) & 0x7F),
            static_cast<std::uint8_t>((v >> 14) & 0x7F), static_cast<std::uint8_t>((v >> 7) & 0x7F),
            static_cast<std::uint8_t>(v & 0x7F)};
}

// The version 4 extended header's CRC: 35 bits in five 7-bit bytes; the low 32 bits count.
[[nodiscard]] constexpr std::uint32_t ReadCrc35(std::span<const std::uint8_t, 5> b) {
    return (std::uint32_t{b[0]} << 28) + (std::uint32_t{b[1]} << 21) + (std::uint32_t{b[2]} << 14) +
           (std::uint32_t{b[3]} << 7) + std::uint32_t{b[4]};
}

[[nodiscard]] constexpr std::array<std::uint8_t, 5> WriteCrc35(std::uint32_t v) {
    return {static_cast<std::uint8_t>((v >> 28) & 0x7F),
            static_cast<std::uint8_t>((v >> 21) & 0x7F),
            static_cast<std::uint8_t>((v >> 14) & 0x7F), static_cast<std::uint8_t>((v >> 7) & 0x7F),
            static_cast<std::uint8_t>(v & 0x7F)};
}

// Version 3 status byte to the version 4 layout: the whole byte moves one bit right.
[[nodiscard]] constexpr std::uint8_t StatusV3ToV4(std::uint8_t v3) {
    return static_cast<std::uint8_t>(v3 >> 1);
}

[[nodiscard]] constexpr std::uint8_t StatusV4ToV3(std::uint8_t v4) {
    return static_cast<std::uint8_t>(((v4 & kStatusTagAlterPreservation) ? 0x80 : 0) |
                                     ((v4 & kStatusFileAlterPreservation) ? 0x40 : 0) |
                                     ((v4 & kStatusReadOnly) ? 0x20 : 0));
}

// Version 3 format byte to the version 4 layout. A compressed version 3 frame
// carries its decompressed size, which is what the data length indicator is.
[[nodiscard]] constexpr std::uint8_t FormatV3ToV4(std::uint8_t v3) {
    std::uint8_t v4 = 0;
    if (v3 & kV3FormatGrouping)
        v4 |= kFormatGrouping;
    if (v3 & kV3FormatCompression)
        v4 |= kFormatCompression | kFormatDataLength;
    if (v3 & kV3FormatEncryption)
        v4 |= kFormatEncryption;
    return v4;
}

[[nodiscard]] constexpr std::uint8_t FormatV4ToV3(std::uint8_t v4) {
    return static_cast<std::uint8_t>(((v4 & kFormatCompression) ? kV3FormatCompression : 0) |
                                     ((v4 & kFormatEncryption) ? kV3FormatEncryption : 0) |
                                     ((v4 & kFormatGrouping) ? kV3FormatGrouping : 0));
}

[[nodiscard]] constexpr bool IsFrameIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace cadmira::id3v2
