#include "id3v2/save/journal.h"

#include "id3v2/save/journal_folder.h"
#include "id3v2/save/journal_recovery.h"
#include "id3v2/save/site.h"

#include <algorithm>
#include <fcntl.h>
#include <vector>

namespace cadmira::id3v2 {

SaveJournal::~SaveJournal() {
    if (!committed_)
        Remove();
}

void SaveJournal::Remove() {
    if (journal_.IsOpen()) {
        AnnounceFileStep(FileStep::kRemove, -1, 0, {}, 0);
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
        journal_.Close();
    }
    committed_ = false;
}

FileError SaveJournal::Begin(const FileIdentity& version, std::int64_t offset) {
    committed_ = false;
    if (const FileError e = OpenJournalFolder(true, folder_); e != FileError::kNone)
        return FileError::kJournal;
    name_ = JournalName(version.fileSystem, version.inode);
    header_ = {};
    header_.fileSystem = version.fileSystem;
    header_.inode = version.inode;
    header_.sizeBefore = version.size;
    header_.modifiedNs = version.modifiedNs;
    header_.changedNs = version.changedNs;
    header_.offset = offset;
    if (const FileError e = journal_.CreateAt(folder_.Get(), name_); e != FileError::kNone) {
        // A full disk says so; anything else means the folder cannot take the journal.
        return e == FileError::kWrite ? e : FileError::kJournal;
    }
    return journal_.Seek(kJournalPayloadStart);
}

void SaveJournal::StartNewBytes() {
    header_.oldPrefixLength = journal_.Position() - kJournalPayloadStart;
}

FileError SaveJournal::Commit(std::int64_t sharedFrom, std::int64_t finalLength, bool sync) {
    header_.newLength = journal_.Position() - kJournalPayloadStart - header_.oldPrefixLength;
    header_.sharedFrom = sharedFrom;
    header_.finalLength = finalLength;
    if (const FileError e = ReadPayloadCrc(journal_, header_.PayloadLength(), header_.payloadCrc);
        e != FileError::kNone)
        return e;
    const std::vector<std::uint8_t> bytes = EncodeJournalHeader(header_);
    // What recovery would refuse is never written: the save is wrong, not the file.
    std::vector<std::uint8_t> page(bytes);
    if (!DecodeJournalHeader(page))
        return FileError::kIo;
    // The header carries the bytes' checksum, so bytes and header go to the
    // device together: should a power cut keep the header and lose some bytes,
    // the checksum shows it, and the file, not yet touched then, is kept as it was.
    if (const FileError e = journal_.Seek(0); e != FileError::kNone)
        return e;
    if (const FileError e = journal_.Write(bytes); e != FileError::kNone)
        return e;
    if (sync) {
        if (const FileError e = journal_.Flush(); e != FileError::kNone)
            return e;
        if (const FileError e = SyncFolder(folder_.Get()); e != FileError::kNone)
            return e;
    }
    committed_ = true;
    return FileError::kNone;
}

FileError SaveJournal::Apply(TagFile& file, bool sync) {
    FileIdentity now;
    if (const FileError e = file.Identify(now); e != FileError::kNone)
        return e;
    FileIdentity bound = now;
    bound.size = header_.sizeBefore;
    bound.modifiedNs = header_.modifiedNs;
    bound.changedNs = header_.changedNs;
    if (!now.SameVersion(bound)) {
        // Another program wrote to the file since the save began: its bytes stay.
        Remove();
        return FileError::kChangedDuringSave;
    }
    FileError written = file.Seek(header_.offset);
    if (written == FileError::kNone)
        written = file.CopyFrom(journal_, kJournalPayloadStart + header_.NewBytesStart(),
                                header_.newLength);
    std::int64_t size = 0;
    if (written == FileError::kNone)
        written = file.Size(size);
    const std::int64_t expected = std::max(header_.sizeBefore, header_.offset + header_.newLength);
    if (written == FileError::kNone && size != expected) {
        // Another program wrote past the end meanwhile (a download still running):
        // the old bytes go back in their place and the file keeps what it wrote.
        JournalHeader keepLength = header_;
        keepLength.sizeBefore = size;
        if (RestoreOldBytes(journal_, keepLength, file) == FileError::kNone)
            Remove();
        return FileError::kChangedDuringSave;
    }
    if (written == FileError::kNone && header_.finalLength != size)
        written = file.Truncate(header_.finalLength);
    if (written == FileError::kNone && sync)
        written = file.Flush();
    if (written != FileError::kNone) {
        // Cut short by the system (a device error, a full disk): the old bytes go
        // back now; should that fail too, the journal stays for the next open.
        if (RestoreOldBytes(journal_, header_, file) == FileError::kNone)
            Remove();
        return written;
    }
    // Once the file holds every byte the journal has no more use. Should its
    // removal be lost in a crash, the next open finds the new bytes and lets it go.
    Remove();
    return FileError::kNone;
}

} // namespace cadmira::id3v2
