#pragma once
// The save routine behind Tid3v2tag::SaveToFile (tag.h): checks and opens the
// file, deals with what a save of it cut short left, and writes the tag.

#include "id3v2/result_codes.h"

#include <cstdint>
#include <string>

namespace cadmira::id3v2 {

class Tid3v2tag;

TagResult SaveTag(Tid3v2tag& tag, const std::string& fileName, std::uint8_t version,
                  std::uint8_t revision, std::int64_t tagOffset);

} // namespace cadmira::id3v2
