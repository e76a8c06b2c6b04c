#pragma once
// Where a save works: the real file behind a path and the folder that holds it,
// where a save keeps its own short-lived files (a new version of the file being
// written, a journal of an in-place rewrite). Their names are hidden and carry
// the inode of the file they belong to, so the next save or load of that file
// finds them without searching.

#include "id3v2/tag_file.h"

#include <cstdint>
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

// The new version of the file while it is written, before it is renamed over it.
[[nodiscard]] std::string ReplacementPath(const SaveSite& site, std::uint64_t inode);
// The journal of an in-place rewrite of the file.
[[nodiscard]] std::string JournalPath(const SaveSite& site, std::uint64_t inode);

// Whether a name is one of a save's own files, and which kind.
[[nodiscard]] bool IsReplacementName(const std::string& name);
[[nodiscard]] bool IsJournalName(const std::string& name);

// Sends the folder's entries (a new name, a rename) to the storage device.
FileError SyncFolder(const std::string& folder);
// Removes a file of the save's own.
void RemoveOwnFile(const std::string& path);

} // namespace cadmira::id3v2
