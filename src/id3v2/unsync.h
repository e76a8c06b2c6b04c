#pragma once
// Unsynchronisation, in every form the tag library meets it. Writing inserts a
// 0x00 after every 0xFF that is followed by 0x00 or by a byte of 0xE0 or above,
// so no false MPEG sync pattern appears; reading drops such a 0x00 again, judging
// every byte by its neighbours as stored. A final 0xFF gets no 0x00 unless the
// byte that will follow it in the file calls for one, and a final 0x00 is never
// dropped.
//
// The same two rules serve a frame's data (whole, in its vector), a version 3
// header piece written on its own (with the byte that will follow it), and a
// version 3 tag body restored piece by piece in the loader's ring.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cadmira::id3v2 {

[[nodiscard]] constexpr bool NeedsUnsyncAfterFF(std::uint8_t next) {
    return next == 0x00 || next >= 0xE0;
}

// How many 0x00 bytes unsynchronising the bytes inserts. The follower is the
// byte that comes right after them in the file, or none.
[[nodiscard]] std::size_t UnsyncGrowth(std::span<const std::uint8_t> bytes,
                                       std::optional<std::uint8_t> follower = std::nullopt);

// Unsynchronises the first count bytes of buffer in place and returns how many
// bytes it inserted. The buffer must have room for the growth after count.
std::size_t UnsyncInPlace(std::span<std::uint8_t> buffer, std::size_t count,
                          std::optional<std::uint8_t> follower);

// Unsynchronises a whole stretch, growing the vector once (may throw
// std::bad_alloc, leaving the bytes unchanged).
void ApplyUnsyncInPlace(std::vector<std::uint8_t>& bytes);

// Drops the inserted bytes in place; returns the new length (the bytes after it
// are left as they were).
[[nodiscard]] std::size_t RemoveUnsyncInPlace(std::span<std::uint8_t> bytes);

// The same over the positions first..last of a ring whose size is a power of
// two, wrapping at its end. first and last themselves are never dropped (last
// is judged by the next pass, once its follower has arrived). Returns how many
// bytes were dropped; endedOnRemoval tells whether the byte before last was one.
std::size_t RemoveUnsyncInRing(std::span<std::uint8_t> ring, std::size_t first, std::size_t last,
                               bool& endedOnRemoval);

} // namespace cadmira::id3v2
