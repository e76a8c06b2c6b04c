#pragma once
// Unsynchronisation of a byte stretch: after every 0xFF that is followed by 0x00
// or by a byte of 0xE0 or above, a 0x00 is inserted, so no false MPEG sync
// pattern appears. Removal drops such a 0x00 again, judging every byte by its
// neighbours as stored. A final 0xFF gets no 0x00, and a final 0x00 is never dropped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cadmira::id3v2 {

[[nodiscard]] constexpr bool NeedsUnsyncAfterFF(std::uint8_t next) {
    return next == 0x00 || next >= 0xE0;
}

// Number of 0x00 bytes that unsynchronising the bytes would insert.
[[nodiscard]] std::size_t CountUnsyncInsertions(std::span<const std::uint8_t> bytes);

// Inserts them in place, growing the vector once (may throw std::bad_alloc,
// leaving the bytes unchanged).
void ApplyUnsyncInPlace(std::vector<std::uint8_t>& bytes);

// Drops the inserted bytes in place; returns the new length (the bytes after it
// are left as they were).
[[nodiscard]] std::size_t RemoveUnsyncInPlace(std::span<std::uint8_t> bytes);

} // namespace cadmira::id3v2
