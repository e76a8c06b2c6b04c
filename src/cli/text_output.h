#pragma once
// Text at the command line's edges: tag text is ISO-8859-1, the terminal and
// JSON speak UTF-8; codes are shown in hexadecimal.

#include "id3v2/result_codes.h"
#include "id3v2/text_codec.h"

#include <string>
#include <string_view>

namespace cadmira::cli {

using id3v2::Latin1ToUtf8; // tag text to UTF-8
// Code points above U+00FF become '?', as the window's Latin-1 conversion does;
// bytes that are not valid UTF-8 are taken as Latin-1 already.
[[nodiscard]] std::string Utf8ToLatin1(std::string_view utf8);

// Text for the terminal: control characters (C0, DEL and C1) become \xNN, so a
// file name or a tag text can never move the cursor, retitle the window or
// recolour the terminal. JSON output needs none of this: it escapes them itself.
[[nodiscard]] std::string ForTerminal(std::string_view utf8);

// The warning a load or save gives when the journal of a save of the file that
// was cut short no longer matched it; empty when the result holds no such warning.
[[nodiscard]] std::string JournalSetAsideNote(id3v2::TagResult result);

// "0x1234".
[[nodiscard]] std::string Hex(unsigned value, int digits);

} // namespace cadmira::cli
