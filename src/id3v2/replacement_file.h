#pragma once
// A new version of a file, written beside it under a hidden name and renamed over
// it once complete and on the device. A crash at any instant leaves the old file
// or the new one under the name, never a mix; what a crash leaves of the new
// version is a hidden file that the next save in the folder removes.
//
// The rename gives the name a new file, so it is used only when nobody can tell:
// the file has no other hard link (a rename would split them) and the new file
// can be given the old one's owner, group, permission bits and extended
// attributes (access control lists among them). The modification time is the
// time of the save, as for any write.

#include "id3v2/save_site.h"
#include "id3v2/tag_file.h"

#include <cstdint>
#include <string>

namespace cadmira::id3v2 {

// Whether the file (open) can be replaced without the change showing: a single
// link, and an owner and group that this process may give a new file.
[[nodiscard]] bool CanReplaceUnseen(const TagFile& original);

class ReplacementFile {
public:
    ReplacementFile() = default;
    // Removes the new version unless it took the original's place.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new version beside the file of site (its inode given).
    FileError Begin(const SaveSite& site, std::uint64_t inode);
    [[nodiscard]] TagFile& File() { return file_; }
    // Gives the new version the original's owner, group, extended attributes and
    // permission bits; false when one of them cannot be carried over.
    [[nodiscard]] bool TakeAttributes(const TagFile& original);
    // Renames the new version over the site's path, once that path is checked to
    // still name the original; with sync, the folder then goes to the device.
    FileError Replace(const TagFile& original, bool sync);
    // The file system refused the rename itself (some network file systems will
    // not rename over an open file); the original is as it was.
    [[nodiscard]] bool Refused() const { return refused_; }

private:
    TagFile file_;
    SaveSite site_;
    std::string path_;
    bool replaced_ = false;
    bool refused_ = false;
};

} // namespace cadmira::id3v2
