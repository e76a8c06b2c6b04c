#pragma once
// A save that keeps, in the history (history_file.h), what it replaces: before the
// file changes, one line with the file's marks, a checksum of the region the save
// writes and the bytes behind it, and the delta that gives the old region back;
// after, whether the file changed and its version then. A save that writes
// nothing, or is refused before the file is touched, leaves no save line.

#include "history/run_recorder.h"
#include "id3v2/result_codes.h"

#include <string>

namespace cadmira::id3v2 {
class Tid3v2tag;
}

namespace cadmira::history {

// Saves the tag into the file at `path` as Tid3v2tag::SaveToFile does with the
// loaded version at its offset, as a save of `run`. When the history cannot be
// written the file is left alone: kErrorStateFolderFull when the state folder is
// full, kErrorSaveLog otherwise.
[[nodiscard]] id3v2::TagResult SaveKeepingHistory(id3v2::Tid3v2tag& tag, const std::string& path,
                                                  const RunName& run);

// The tag result of a history that cannot be written.
[[nodiscard]] id3v2::TagResult ResultOf(HistoryProblem problem);

} // namespace cadmira::history
