#pragma once
// The 10-byte tag header: "ID3", major version, revision, flags, and the 7-bit
// size of the body that follows it.

#include "id3v2/format.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace cadmira::id3v2 {

struct TagHeader {
    std::uint8_t version = 0;
    std::uint8_t revision = 0;
    std::uint8_t flags = 0;     // HeaderFlags
    std::uint32_t bodySize = 0; // bytes after the header (TagSize)

    // nullopt when the bytes are no tag header: not "ID3", a version or revision
    // byte of 0xFF, or a size byte of 0x80 or above. Any version is parsed; the
    // caller decides which it reads.
    [[nodiscard]] static std::optional<TagHeader>
    Parse(std::span<const std::uint8_t, kTagHeaderSize> bytes);

    // The flag bits a version defines; other bits are warned about on reading.
    [[nodiscard]] static constexpr std::uint8_t DefinedFlags(std::uint8_t version) {
        return version == 3 ? 0xE0 : 0xF0;
    }

    // Only the flags the version defines are written, never the footer bit: no
    // footer is written, so the header must not announce one.
    [[nodiscard]] std::array<std::uint8_t, kTagHeaderSize> Render() const;
};

} // namespace cadmira::id3v2
