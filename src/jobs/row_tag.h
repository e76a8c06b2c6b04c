#pragma once
// The tag fields of a file row, without Qt: what the list shows from a file's
// tag and how a row's BPM text is written back. Shared by the jobs and
// cadmira-cli. Texts are 8-bit (ISO-8859-1); callers convert at their boundary.

#include "id3v2/result_codes.h"

#include <string>
#include <string_view>

namespace cadmira::jobs {

struct RowTagFields {
    id3v2::TagResult loadResult = 0;
    std::string bpm;    // TBPM
    std::string artist; // TPE1
    std::string title;  // TIT2
};

// Loads the tag at the start of the file. When the load succeeds the three
// texts are those of TBPM, TPE1 and TIT2 (empty for a missing frame); when it
// fails they are all empty.
[[nodiscard]] RowTagFields ReadRowTag(const std::string& path);

// Loads the file's tag, sets TBPM to the text (an empty text removes the frame)
// and saves it in place with the loaded version. A file that holds no MPEG audio
// is never written (kErrorNotAudio). Returns the tag result code; 256 or more is
// a failure.
[[nodiscard]] id3v2::TagResult SaveRowBpm(const std::string& path, std::string_view bpmText);

} // namespace cadmira::jobs
