#pragma once
// Which files of a folder the program lists: those whose extension is ".mp3" in any
// case, in the folder listing's order. A scan lists one folder; a drop lists the
// folders dropped; the command line's scan -r lists a whole tree.

#include <QString>
#include <optional>
#include <vector>

namespace cadmira::jobs {

// True for names whose extension (from the last ".", lower-cased) is ".mp3".
bool IsMp3Name(const QString& name);

// The MP3 files of `folder`, in list order; nullopt when the folder cannot be listed.
std::optional<std::vector<QString>> Mp3PathsIn(const QString& folder);

struct Mp3Tree {
    std::vector<QString> files;  // the MP3 files, in list order
    std::vector<QString> failed; // folders that could not be listed
};

// The MP3 files of `folder` as a scan lists them, then those of each subfolder in name
// order, and so on down. A folder reached again through a link is listed once.
Mp3Tree Mp3PathsUnder(const QString& folder);

} // namespace cadmira::jobs
