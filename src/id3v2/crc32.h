#pragma once
// CRC-32 of ISO 3309 / IEEE 802.3 (reflected polynomial 0xEDB88320).

#include <cstdint>
#include <span>

namespace cadmira::id3v2 {

// Runs the register over the bytes. It neither presets nor complements the
// value: start at 0xFFFFFFFF and complement at the end for the standard CRC.
void UpdateCrc32(std::span<const std::uint8_t> bytes, std::uint32_t& value);

} // namespace cadmira::id3v2
