#pragma once
// The user's private folder of save journals: $XDG_STATE_HOME/cadmira/journals,
// by default ~/.local/state/cadmira/journals. A music folder may be shared with
// other users and filled from archives, so nothing found there is trusted; this
// folder is this user's alone (made 0700, checked to be a real folder owned by
// the user that nobody else may write), so a journal found in it can only be one
// this user's own save made. Each journal is named for the file system and inode
// of its file (FileIdentity::fileSystem), so every name of a file (hard links, a
// rename since) finds it, after a reboot too.

#include "id3v2/save/unique_fd.h"
#include "id3v2/tag_file.h"

#include <cstdint>
#include <string>

namespace cadmira::id3v2 {

// Where the folder is, for messages; empty when no home folder is known.
[[nodiscard]] std::string JournalFolderPath();

// Opens the folder (O_PATH is not enough: names are created and removed in it).
// With create, what is missing of it is made, mode 0700. kNotFound when it does
// not exist (and create is off); kJournal when it cannot be made, is reached
// through a symbolic link below the state folder, is not owned by this user, or
// may be written by others.
FileError OpenJournalFolder(bool create, UniqueFd& folder);

// Opens the program's own state folder, $XDG_STATE_HOME/cadmira, the journals'
// parent, on the same terms (made 0700, never reached through a symbolic link,
// this user's and writable by no one else), and closes it to others' reading:
// it holds the log of what saves replaced.
FileError OpenProgramStateFolder(bool create, UniqueFd& folder);

// Where that folder is, for messages; empty when no home folder is known.
[[nodiscard]] std::string ProgramStateFolderPath();

// The journal's name in the folder, from the file system and inode of its file.
[[nodiscard]] std::string JournalName(std::uint64_t fileSystem, std::uint64_t inode);

// Opens the entry name of folder for reading when it is a file this user made
// there as a journal is made: a regular file, owned by this user, with one link
// and mode 0600. kNotFound when there is no such entry; kOpen for anything else
// under the name, which is never applied, removed or opened for writing.
FileError OpenOwnPrivateFile(int folder, const std::string& name, TagFile& file);

} // namespace cadmira::id3v2
