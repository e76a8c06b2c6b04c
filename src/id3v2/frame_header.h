#pragma once
// The 10-byte frame header (identifier, size, status byte, format byte) and the
// extra bytes that follow it inside the frame size: a data length, an
// encryption method, a group identifier, each present when its format flag is
// set, in an order of their own per version. In memory the flags are in the
// version 4 layout; version 3 flags are converted on reading and writing.

#include "id3v2/format.h"
#include "id3v2/header_bytes.h"

#include <array>
#include <cstdint>
#include <span>

namespace cadmira::id3v2 {

struct TFrameRecord;

// One kind of extra byte(s), and the format flag that calls for it.
struct ExtraField {
    enum class Kind : std::uint8_t { kDataLength, kEncryptionMethod, kGroupId };
    Kind kind;
    std::uint8_t flag; // version 4 layout
    [[nodiscard]] constexpr std::uint32_t Width() const {
        return kind == Kind::kDataLength ? 4 : 1;
    }
};

struct FrameHeader {
    std::array<char, 4> id{};
    std::uint32_t size = 0;  // bytes after the 10-byte header, extra bytes included
    std::uint8_t status = 0; // Flags element 1, version 4 layout
    std::uint8_t format = 0; // Flags element 2, version 4 layout
    std::uint32_t dataLength = 0;
    std::uint8_t encryptionMethod = 0;
    std::uint8_t groupId = 0;

    // Whether a slot where a frame header is expected starts the padding: all
    // 0x00, or "MP3e" first (written by some encoders). The slot may be short.
    [[nodiscard]] static bool IsPaddingSlot(std::span<const std::uint8_t> slot);

    // The fixed 10 bytes. The identifier is taken as it stands (the frame list
    // judges it); the size is plain 32-bit in version 3, 7-bit in version 4.
    [[nodiscard]] static FrameHeader Parse(std::uint8_t version,
                                           std::span<const std::uint8_t, kFrameHeaderSize> bytes);

    // The extra fields of a version in their order; a field is present when
    // format has its flag.
    [[nodiscard]] static std::span<const ExtraField> ExtraFields(std::uint8_t version);
    // Takes one extra field's value from its Width() bytes.
    void ParseExtra(std::uint8_t version, const ExtraField& field,
                    std::span<const std::uint8_t> bytes);

    // The header of a frame about to be written: its identifier, its wished
    // flags and its extra values.
    [[nodiscard]] static FrameHeader Of(const TFrameRecord& frame);

    // Header and extra bytes as written in front of bodySize bytes of data; the
    // size field counts both.
    [[nodiscard]] HeaderBytes Render(std::uint8_t version, std::uint32_t bodySize) const;
};

} // namespace cadmira::id3v2
