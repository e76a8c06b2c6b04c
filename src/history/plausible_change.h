#pragma once
// Whether an old tag region that a history entry rebuilds is one a save of ours can
// have replaced with the region the file holds: a save sets or removes the TBPM and
// writes the rest of the tag again as it was loaded (the header's size, the
// padding, empty frames dropped, a frame's compression or unsynchronisation done
// anew). Anything else in a history entry is not taken on trust, whoever wrote it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cadmira::history {

// The largest TBPM frame a save is taken to have replaced: a tempo is a few digits.
inline constexpr std::uint32_t kLargestOldTbpm = 256;

// nullopt when `before` can be what a save replaced with `after`; else why not.
[[nodiscard]] std::optional<std::string> WhyNotASave(std::span<const std::uint8_t> after,
                                                     std::span<const std::uint8_t> before);

// The first TBPM's text in a region (ISO-8859-1); nullopt when it has none.
[[nodiscard]] std::optional<std::string> TbpmOf(std::span<const std::uint8_t> region);

} // namespace cadmira::history
