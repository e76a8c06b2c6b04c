#pragma once
// The tag fields of a file row, without Qt: what the list shows from a file's
// tag and how a row's BPM text is written back. Shared by the jobs and
// cadmira-cli. The texts read are UTF-8: artist and title as written in the tag
// whatever its encoding, the tempo as the 8-bit read gives it. The BPM text saved
// is 8-bit (ISO-8859-1).
// Results are tag result codes; id3v2::Succeeded tells a success, and
// id3v2/result_text.h says why a failure failed.

#include "id3v2/result_codes.h"

#include <string>
#include <string_view>

namespace cadmira::id3v2 {
class Tid3v2tag;
}

namespace cadmira::jobs {

// What a row shows from a file's tag.
struct RowTagFields {
    id3v2::TagResult loadResult = id3v2::kResultOk;
    std::string bpm;    // TBPM, its 8-bit text in UTF-8
    std::string artist; // TPE1, UTF-8
    std::string title;  // TIT2, UTF-8
};

// Loads the tag at the start of the file. When the load succeeds the three
// texts are those of TBPM, TPE1 and TIT2 (empty for a missing frame); when it
// fails they are all empty.
[[nodiscard]] RowTagFields ReadRowTag(const std::string& path);

// How a row's BPM is saved.
struct RowSaveChoices {
    // When the new tag fits the old one's space, the file keeps its length and only
    // the tag's changed bytes are written; otherwise (the tag library's default) every
    // save rounds the file's length to 4 KiB, which moves the audio of a file whose
    // length was not rounded yet. A tag that does not fit grows by whole blocks either way.
    bool keepFileLength = false;
    // The run the save belongs to in the history of saves (src/history), and what the
    // user did ("Save BPM"); an empty run: this process's.
    std::string run;
    std::string action;
};

// Loads the file's tag, sets TBPM to the text (an empty text removes the frame)
// and saves it in place with the loaded version. A file that holds no MPEG audio
// is never written (kErrorNotAudio). Before the file is touched, what the save
// replaces goes to the history of saves, so it can be taken back; when the history
// cannot be written the file is left alone (kErrorSaveLog, kErrorStateFolderFull).
[[nodiscard]] id3v2::TagResult SaveRowBpm(const std::string& path, std::string_view bpmText,
                                          const RowSaveChoices& choices = {});

} // namespace cadmira::jobs
