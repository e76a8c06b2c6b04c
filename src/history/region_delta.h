#pragma once
// What turns the tag region a save wrote back into the region it replaced, kept
// small: a save changes a few bytes of a tag (its size, one TBPM frame, the
// padding's length), so the old region is mostly stretches copied from the new one.
// The delta is a list of operations that build the old region from the new:
//   copy  a stretch of the new region (its start given from the end of the last copy)
//   insert bytes given in the delta
//   fill  a run of one byte
// preceded by the length of the region it builds. Applying a delta checks every
// operation against the region it reads and the length it promised, so a damaged
// or forged delta gives nothing rather than other bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cadmira::history {

// The largest delta kept; a save that changed more than this is not kept for undo.
inline constexpr std::size_t kLargestDelta = 1024 * 1024;

// The delta that builds `before` from `after`; nullopt when it would exceed kLargestDelta.
[[nodiscard]] std::optional<std::vector<std::uint8_t>>
DeltaFrom(std::span<const std::uint8_t> after, std::span<const std::uint8_t> before);

// `before` rebuilt from `after`; nullopt when the delta does not fit `after`, is cut
// short, or would build more than `largest` bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>>
ApplyDelta(std::span<const std::uint8_t> after, std::span<const std::uint8_t> delta,
           std::size_t largest);

} // namespace cadmira::history
