#pragma once
// Which files of a folder the program lists: those whose extension is ".mp3" in any
// case, in the folder listing's order, leaving out the AppleDouble files a Mac writes
// beside them. A scan lists one folder; a drop lists the folders dropped; the command
// line's scan -r lists a whole tree.

#include <QString>
#include <optional>
#include <vector>

namespace cadmira::jobs {

// True for names whose extension (from the last ".", lower-cased) is ".mp3".
bool IsMp3Name(const QString& name);

// True for an AppleDouble file: a "._name" that a Mac writes beside "name" on a disk
// that cannot hold its file information, starting with the bytes 00 05 16 07. It holds
// that information and no audio. A "._" file that does not start so (or cannot be
// read) is taken as any other file, so a real song keeps its row.
bool IsAppleDoubleFile(const QString& path);

// The MP3 files of `folder`, in list order; nullopt when the folder cannot be listed.
// The AppleDouble files left out go to `appleDouble` when it is given.
std::optional<std::vector<QString>> Mp3PathsIn(const QString& folder,
                                               std::vector<QString>* appleDouble = nullptr);

struct Mp3Tree {
    std::vector<QString> files;       // the MP3 files, in list order
    std::vector<QString> failed;      // folders that could not be listed
    std::vector<QString> appleDouble; // AppleDouble files with an MP3 name, left out
};

// The MP3 files of `folder` as a scan lists them, then those of each subfolder in name
// order, and so on down. A folder reached again through a link is listed once.
Mp3Tree Mp3PathsUnder(const QString& folder);

} // namespace cadmira::jobs
