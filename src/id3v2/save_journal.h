#pragma once
// The journal of a rewrite in place. Before a save overwrites part of a file it
// writes everything it is going to write into a journal beside the file, and
// commits it: a header with the bytes' checksum is written in one piece, and
// journal and folder entry are sent to the device. Only then is the file
// touched. A crash before the commit leaves the file as it was and a journal
// without a valid header (or whose bytes do not match their checksum), which is
// discarded; a crash after it leaves a journal that the next open of the file (a
// load or a save) applies again, completing the save. So after a crash at any
// instant the file is the old one or the new one. A journal is applied only to
// the file it names, with a length that its save could have given it.

#include "id3v2/save_site.h"
#include "id3v2/tag_file.h"

#include <cstdint>
#include <string>

namespace cadmira::id3v2 {

class SaveJournal {
public:
    SaveJournal() = default;
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Creates the journal for the file of site (its inode and length given); the
    // bytes to be written go at payloadOffset in the file. A journal left by a
    // crash must have been completed first (CompletePendingSave).
    FileError Begin(const SaveSite& site, std::uint64_t inode, std::int64_t sizeBefore,
                    std::int64_t payloadOffset);
    // Where the bytes are written, positioned at their start.
    [[nodiscard]] TagFile& Payload() { return journal_; }
    // Seals what Payload() received; the file will be finalLength bytes long.
    // With sync, the journal and its folder entry reach the device first.
    FileError Commit(std::int64_t finalLength, bool sync);
    // Writes the committed bytes into the file (open for writing), sets its
    // length and, with sync, sends it to the device; then removes the journal.
    FileError Apply(TagFile& file, bool sync);

private:
    void Abandon();

    TagFile journal_;
    std::string path_;
    std::string folder_;
    std::string name_;
    std::uint64_t inode_ = 0;
    std::int64_t sizeBefore_ = 0;
    std::int64_t payloadOffset_ = 0;
    std::int64_t payloadLength_ = 0;
    std::int64_t finalLength_ = 0;
    bool committed_ = false;
};

// When a journal of a crashed save waits for this file (open for writing and
// locked, at site), completes that save. kNone also when nothing waited.
FileError CompletePendingSave(TagFile& file, const SaveSite& site);

// For a load: whether a journal may wait for the file with this inode.
[[nodiscard]] bool PendingSaveExists(const SaveSite& site, std::uint64_t inode);

// Once per folder and process, before the first save there: the save's own
// files that a killed save left behind are dealt with. A replacement that no
// process holds is removed; a journal that no process holds is completed when its
// file is still there, else removed.
void TidyFolderOnce(const std::string& folder);

} // namespace cadmira::id3v2
