#pragma once
// The journal of a rewrite in place. Before a save overwrites part of a file it
// writes into a journal both the bytes it will replace and the bytes it will
// write (journal_record.h), in the user's private journal folder
// (journal_folder.h), and seals it: a header with the bytes' checksum, sent to
// the device with its folder entry. Only then is the file touched, and only if
// nothing has changed it since the save began. A crash at any instant leaves a
// journal that the next open of the file (a load or a save) resolves
// (journal_recovery.h): the file is the old one or, once the save had finished
// writing, the new one.

#include "id3v2/save/journal_record.h"
#include "id3v2/save/unique_fd.h"
#include "id3v2/tag_file.h"

#include <cstdint>
#include <string>

namespace cadmira::id3v2 {

class SaveJournal {
public:
    SaveJournal() = default;
    // A journal that was not sealed goes; a sealed one that was not applied
    // stays: the file may be half written, and the next open puts it back.
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Creates the journal of the file in the given version; the new bytes will go
    // at offset. A journal left by a crash must have been dealt with first
    // (RecoverInterruptedSave): kJournal when anything still has its name.
    FileError Begin(const FileIdentity& version, std::int64_t offset);
    // Where the payload is written, positioned at its start: first the old
    // bytes from the offset on, then, after StartNewBytes, the new bytes.
    [[nodiscard]] TagFile& Payload() { return journal_; }
    void StartNewBytes();
    // Seals what Payload() received. The new bytes from sharedFrom on are the
    // old bytes behind the old prefix (newLength when none are); the file will
    // be finalLength bytes long. With sync, the journal and its folder entry
    // reach the device first.
    FileError Commit(std::int64_t sharedFrom, std::int64_t finalLength, bool sync);
    // Writes the new bytes into the file (open for writing and locked) and sets
    // its length, with sync then sends it to the device, and removes the journal.
    // kChangedDuringSave, leaving the file as another program left it, when the
    // file is no longer the version the journal was made for, or its length moved
    // while the bytes were written. When writing fails part-way the old bytes are
    // put back.
    FileError Apply(TagFile& file, bool sync);

private:
    void Remove();

    UniqueFd folder_;
    TagFile journal_;
    std::string name_;
    JournalHeader header_;
    bool committed_ = false;
};

} // namespace cadmira::id3v2
