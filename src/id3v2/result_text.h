#pragma once
// Tag result codes in words, for messages to the user: the command line's
// errors and the window's save-failure box say the same.

#include "id3v2/result_codes.h"

#include <string>
#include <string_view>

namespace cadmira::id3v2 {

// The error of a tag result code (its high byte), e.g. "the file could not be
// read"; "no error" below 256.
[[nodiscard]] std::string_view DescribeTagError(TagResult result);
// The same for a message about one failure: when it is the user's state folder that
// failed (its journals or its history of saves), the folder is named, e.g. "the
// state folder, ..., is full; the file was not touched (/home/ann/.local/state/cadmira)".
[[nodiscard]] std::string DescribeTagFailure(TagResult result);

} // namespace cadmira::id3v2
