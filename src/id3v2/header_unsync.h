#pragma once
// Unsynchronisation of version 3 header bytes written piece by piece: a frame
// header with its extra bytes, or the tail of the extended header. The byte
// that will follow the piece in the file decides whether its last 0xFF needs
// an inserted 0x00; without a follower the last byte is not judged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cadmira::id3v2 {

// How many 0x00 bytes UnsyncInPlace would insert.
[[nodiscard]] std::size_t UnsyncGrowth(std::span<const std::uint8_t> bytes,
                                       std::optional<std::uint8_t> follower);

// Unsynchronises the first count bytes of buffer in place and returns how many
// bytes it inserted. The buffer must have room for the growth after count.
std::size_t UnsyncInPlace(std::span<std::uint8_t> buffer, std::size_t count,
                          std::optional<std::uint8_t> follower);

} // namespace cadmira::id3v2
