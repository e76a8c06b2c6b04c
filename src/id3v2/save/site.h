#pragma once
// Where a save works: the real file behind a path and the folder that holds it,
// where a new version of the file is written before it is renamed over it.

#include "id3v2/tag_file.h"

#include <string>

namespace cadmira::id3v2 {

struct SaveSite {
    std::string folder; // the folder holding the file's entry
    std::string name;   // the entry's name in that folder
    std::string path;   // folder/name: the file itself, never a symbolic link
};

// The site of the file a path names. A symbolic link is followed to the file it
// leads to, wherever that is: the file is saved, never the link replaced.
FileError LocateFile(const std::string& path, SaveSite& site);

// Sends the entries of the open folder (a new name, a rename) to the storage device.
FileError SyncFolder(int folderFd);

} // namespace cadmira::id3v2
