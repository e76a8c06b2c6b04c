#pragma once
// Decoding of a text frame's body into 8-bit (ISO-8859-1) text.

#include "id3v2/result_codes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cadmira::id3v2 {

// body[0] is the encoding byte: 0 Latin-1, 1 UTF-16 with byte order mark,
// 2 UTF-16 big-endian, 3 UTF-8, 9 UTF-16 little-endian. The text ends at the
// first control character; characters above 0xFF give kTextUnrepresentable and
// keep the text before them. body must not be empty.
TextResult DecodeText(std::span<const std::uint8_t> body, std::string& text);

// The same body as the text was written, in UTF-8, whatever its script.
// Encoding 1 without a byte order mark is read in the byte order its zero bytes
// show; a byte order mark at the start of a value is honoured in every UTF-16
// encoding. With multipleValues, the values after a terminator are kept, joined
// by " / "; otherwise the text ends at the first terminator. Tab, line feed and
// carriage return read as a space. What does not decode (a broken UTF-8 or
// UTF-16 sequence, another control character, a lone last byte) becomes U+FFFD
// and gives kTextMalformed with the rest of the text kept. Unknown encodings
// give kTextUnknownEncoding and empty text. body must not be empty.
TextResult DecodeTextUtf8(std::span<const std::uint8_t> body, bool multipleValues,
                          std::string& utf8);

// The library's 8-bit text (ISO-8859-1, as GetText gives it) in UTF-8.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view latin1);

} // namespace cadmira::id3v2
