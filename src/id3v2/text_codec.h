#pragma once
// Decoding of a text frame's body into 8-bit (ISO-8859-1) text.

#include "id3v2/result_codes.h"

#include <cstdint>
#include <span>
#include <string>

namespace cadmira::id3v2 {

// body[0] is the encoding byte: 0 Latin-1, 1 UTF-16 with byte order mark,
// 2 UTF-16 big-endian, 3 UTF-8, 9 UTF-16 little-endian. The text ends at the
// first control character; characters above 0xFF give kTextUnrepresentable and
// keep the text before them. body must not be empty.
TextResult DecodeText(std::span<const std::uint8_t> body, std::string& text);

} // namespace cadmira::id3v2
