#pragma once
// The bytes of a header as rendered for writing: a tag header, an extended
// header, a frame header with its extra bytes. Room is left for the 0x00 bytes
// that version 3 unsynchronisation may insert (at most one per byte).

#include "id3v2/unsync.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cadmira::id3v2 {

struct HeaderBytes {
    // Longest header: a version 3 tag header with extended header and CRC
    // (24 bytes, 8 of which may be unsynchronised).
    static constexpr std::size_t kCapacity = 40;

    std::array<std::uint8_t, kCapacity> bytes{};
    std::size_t size = 0;

    void Put(std::uint8_t b) { bytes[size++] = b; }
    void Put(std::span<const std::uint8_t> b) {
        for (const std::uint8_t x : b)
            Put(x);
    }
    // Unsynchronises the bytes from index from on; follower is the byte that
    // will come right after them in the file, if it is known.
    void Unsync(std::size_t from, std::optional<std::uint8_t> follower) {
        size += UnsyncInPlace(std::span(bytes).subspan(from), size - from, follower);
    }
    [[nodiscard]] std::span<const std::uint8_t> View() const { return {bytes.data(), size}; }
};

} // namespace cadmira::id3v2
