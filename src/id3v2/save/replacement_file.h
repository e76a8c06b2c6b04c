#pragma once
// A new version of a file, written beside it under a hidden name and renamed over
// it once complete and on the device. A crash at any instant leaves the old file
// or the new one under the name, never a mix; what a crash leaves of the new
// version is a hidden file, named for the file system and inode of the file it was
// made for (".cadmira-FILESYSTEM-INODE.new"), that the next load or save of that
// file removes. Nothing else in the folder is ever touched: a folder may be
// shared, and a name like it that another user or an archive put there is theirs.
//
// The rename gives the name a new file, so it is used only when nobody can tell:
// the file has no other hard link (a rename would split them) and the new file
// can be given the old one's owner, group, permission bits and extended
// attributes (access control lists among them). The modification time is the
// time of the save, as for any write.

#include "id3v2/save/site.h"
#include "id3v2/save/unique_fd.h"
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

    // Creates the new version beside the file of site (the original, locked by
    // the caller), mode 0600, never through a link. A leftover of an earlier
    // save of the same file is removed first. kFolder when the folder takes no
    // new file, kOpen when something that is not such a leftover has the name:
    // the caller then saves another way.
    FileError Begin(const SaveSite& site, const FileIdentity& original);
    [[nodiscard]] TagFile& File() { return file_; }
    // Gives the new version the original's owner, group, extended attributes and
    // permission bits; false when one of them cannot be carried over.
    [[nodiscard]] bool TakeAttributes(const TagFile& original);
    // Renames the new version over the site's path, once that path is checked to
    // still name the original (kChanged) and the original to be still the
    // version the save began with (kChangedDuringSave: another program wrote to
    // it meanwhile, and keeps what it wrote); with sync, the folder then goes to
    // the device.
    FileError Replace(const TagFile& original, const FileIdentity& version, bool sync);
    // The file system refused the rename itself (some network file systems will
    // not rename over an open file); the original is as it was.
    [[nodiscard]] bool Refused() const { return refused_; }

private:
    UniqueFd folder_;
    TagFile file_;
    SaveSite site_;
    std::string name_;
    bool replaced_ = false;
    bool refused_ = false;
};

// Whether a save of this file left its new version beside it: one look, for a load.
[[nodiscard]] bool ReplacementLeftoverExists(const SaveSite& site, const FileIdentity& original);

// For a load: removes what a save of this file (locked by the caller, so no save
// of it runs) left of its new version beside it, when it is one this user's save
// made: a regular file owned by this user with one link, never followed if a link.
void RemoveReplacementLeftover(const SaveSite& site, const FileIdentity& original);

} // namespace cadmira::id3v2
