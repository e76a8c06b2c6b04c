#pragma once
// The load routine behind Tid3v2tag::LoadFromFile and LoadFromMemory (tag.h):
// reads the tag header, the extended header and the frames into the tag.

#include "id3v2/result_codes.h"

#include <cstdint>
#include <span>
#include <string>

namespace cadmira::id3v2 {

class Tid3v2tag;

TagResult LoadTag(Tid3v2tag& tag, const std::string& fileName, std::int64_t startOffset);
TagResult LoadTag(Tid3v2tag& tag, std::span<const std::uint8_t> bytes, std::int64_t startOffset);

} // namespace cadmira::id3v2
