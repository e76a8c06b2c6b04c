#include "id3v2/save/journal_recovery.h"

#include "id3v2/save/journal_folder.h"
#include "id3v2/save/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <vector>

namespace cadmira::id3v2 {

namespace {

constexpr std::size_t kPiece = 256 * 1024;

// The old bytes from position at (counted from the header's offset) on: the
// prefix, then the new bytes from sharedFrom on.
FileError ReadOld(TagFile& journal, const JournalHeader& h, std::int64_t at,
                  std::span<std::uint8_t> out) {
    const auto n = static_cast<std::int64_t>(out.size());
    std::int64_t done = 0;
    if (at < h.oldPrefixLength) {
        const std::int64_t fromPrefix = std::min(n, h.oldPrefixLength - at);
        if (const FileError e = journal.ReadAt(kJournalPayloadStart + at,
                                               out.first(static_cast<std::size_t>(fromPrefix)));
            e != FileError::kNone)
            return e;
        done = fromPrefix;
    }
    if (done == n)
        return FileError::kNone;
    const std::int64_t shared = at + done - h.oldPrefixLength;
    return journal.ReadAt(kJournalPayloadStart + h.NewBytesStart() + h.sharedFrom + shared,
                          out.subspan(static_cast<std::size_t>(done)));
}

// What the file's bytes say about how far the save got.
struct Comparison {
    bool allOld = false;  // the old bytes and the old length: untouched, or put back
    bool allNew = false;  // the new bytes and the final length: done
    bool mixture = false; // every byte old or new, a length the save passes through
};

FileError Compare(TagFile& journal, const JournalHeader& h, TagFile& file, std::int64_t length,
                  Comparison& result) {
    const std::int64_t oldLength = h.OldLength();
    const std::int64_t shortest = std::min(h.sizeBefore, h.finalLength);
    const std::int64_t longest = std::max(h.sizeBefore, h.finalLength);
    bool allOld = length == h.sizeBefore;
    bool allNew = length == h.finalLength;
    bool mixture = length >= shortest && length <= longest;
    const std::int64_t end = std::min(length, h.offset + std::max(oldLength, h.newLength));
    std::vector<std::uint8_t> have(kPiece), was(kPiece), now(kPiece);
    for (std::int64_t at = h.offset; at < end && (allOld || allNew || mixture);) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kPiece));
        const std::int64_t i = at - h.offset;
        if (const FileError e = file.ReadAt(at, std::span(have.data(), n)); e != FileError::kNone)
            return e;
        // How many of the piece's bytes have an old and a new counterpart.
        const auto oldCount =
            static_cast<std::size_t>(std::clamp<std::int64_t>(oldLength - i, 0, std::int64_t(n)));
        const auto newCount =
            static_cast<std::size_t>(std::clamp<std::int64_t>(h.newLength - i, 0, std::int64_t(n)));
        if (oldCount > 0) {
            if (const FileError e = ReadOld(journal, h, i, std::span(was.data(), oldCount));
                e != FileError::kNone)
                return e;
        }
        if (newCount > 0) {
            if (const FileError e = journal.ReadAt(kJournalPayloadStart + h.NewBytesStart() + i,
                                                   std::span(now.data(), newCount));
                e != FileError::kNone)
                return e;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const bool isOld = k < oldCount && have[k] == was[k];
            const bool isNew = k < newCount && have[k] == now[k];
            // Past the old end, a block the save had not written yet reads as zeros
            // after a power cut.
            const bool unwritten = at + std::int64_t(k) >= h.sizeBefore && have[k] == 0;
            allOld = allOld && (k >= oldCount || isOld);
            allNew = allNew && (k >= newCount || isNew);
            mixture = mixture && (isOld || isNew || unwritten);
        }
        at += static_cast<std::int64_t>(n);
    }
    result = {allOld, allNew, mixture};
    return FileError::kNone;
}

void Remove(int folder, const std::string& name) {
    AnnounceFileStep(FileStep::kRemove, -1, 0, {}, 0);
    ::unlinkat(folder, name.c_str(), 0);
}

// Renames the journal within its folder so that no open looks at it again; it
// stays for the user to look at.
void SetAside(int folder, const std::string& name) {
    const std::string stem = name + '.' + std::to_string(std::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string kept =
            stem + (attempt == 0 ? std::string() : '-' + std::to_string(attempt)) + ".kept";
        if (::renameat2(folder, name.c_str(), folder, kept.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EINVAL || errno == ENOSYS) {
            // No RENAME_NOREPLACE here; the folder is this user's alone.
            struct stat st {};
            if (::fstatat(folder, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                ::renameat(folder, name.c_str(), folder, kept.c_str()) == 0)
                return;
        } else if (errno != EEXIST) {
            return;
        }
    }
}

// The header of a journal; nullopt with sealed false when it was never sealed.
std::optional<JournalHeader> ReadHeader(TagFile& journal, bool& sealed) {
    sealed = false;
    std::int64_t size = 0;
    if (journal.Size(size) != FileError::kNone || size < kJournalPayloadStart)
        return std::nullopt;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(kJournalPayloadStart));
    if (journal.ReadAt(0, page) != FileError::kNone)
        return std::nullopt;
    sealed = IsSealedJournalHeader(page);
    return DecodeJournalHeader(page);
}

} // namespace

FileError RestoreOldBytes(TagFile& journal, const JournalHeader& h, TagFile& file) {
    if (const FileError e = file.Seek(h.offset); e != FileError::kNone)
        return e;
    if (const FileError e = file.CopyFrom(journal, kJournalPayloadStart, h.oldPrefixLength);
        e != FileError::kNone)
        return e;
    if (const FileError e =
            file.CopyFrom(journal, kJournalPayloadStart + h.NewBytesStart() + h.sharedFrom,
                          h.newLength - h.sharedFrom);
        e != FileError::kNone)
        return e;
    std::int64_t size = 0;
    if (const FileError e = file.Size(size); e != FileError::kNone)
        return e;
    if (size != h.sizeBefore) {
        if (const FileError e = file.Truncate(h.sizeBefore); e != FileError::kNone)
            return e;
    }
    return file.Flush();
}

FileError RecoverInterruptedSave(TagFile& file, Recovery& outcome) {
    outcome = Recovery::kNone;
    FileIdentity identity;
    if (const FileError e = file.Identify(identity); e != FileError::kNone)
        return e;
    UniqueFd folder;
    // No folder, or one that is not this user's alone: no journal there can be trusted.
    if (OpenJournalFolder(false, folder) != FileError::kNone)
        return FileError::kNone;
    const std::string name = JournalName(identity.fileSystem, identity.inode);
    TagFile journal;
    if (const FileError e = OpenOwnPrivateFile(folder.Get(), name, journal);
        e != FileError::kNone) {
        if (e != FileError::kNotFound)
            outcome = Recovery::kInTheWay;
        return FileError::kNone;
    }
    bool sealed = false;
    const std::optional<JournalHeader> header = ReadHeader(journal, sealed);
    if (!sealed) {
        // The save stopped while writing its journal, before the file.
        Remove(folder.Get(), name);
        outcome = Recovery::kDiscarded;
        return FileError::kNone;
    }
    if (!header || header->fileSystem != identity.fileSystem || header->inode != identity.inode) {
        SetAside(folder.Get(), name);
        outcome = Recovery::kSetAside;
        return FileError::kNone;
    }
    const JournalHeader& h = *header;
    std::int64_t journalSize = 0;
    std::uint32_t crc = 0;
    const bool whole = journal.Size(journalSize) == FileError::kNone &&
                       journalSize >= kJournalPayloadStart + h.PayloadLength() &&
                       ReadPayloadCrc(journal, h.PayloadLength(), crc) == FileError::kNone &&
                       crc == h.payloadCrc;
    if (!whole) {
        // A sealed header over bytes that did not all reach the device: a power cut
        // while the journal was written, before the file could be touched. The file
        // must show it: still exactly the version the journal names. (Only then:
        // after a power cut a file's bytes may have reached the device without its
        // new times, so the times alone never vouch for a whole journal's file.)
        FileIdentity bound = identity;
        bound.size = h.sizeBefore;
        bound.modifiedNs = h.modifiedNs;
        bound.changedNs = h.changedNs;
        if (identity.SameVersion(bound)) {
            Remove(folder.Get(), name);
            outcome = Recovery::kDiscarded;
        } else {
            SetAside(folder.Get(), name);
            outcome = Recovery::kSetAside;
        }
        return FileError::kNone;
    }
    Comparison seen;
    if (const FileError e = Compare(journal, h, file, identity.size, seen); e != FileError::kNone)
        return e;
    if (seen.allOld || seen.allNew) {
        Remove(folder.Get(), name);
        outcome = Recovery::kDiscarded;
        return FileError::kNone;
    }
    if (!seen.mixture) {
        SetAside(folder.Get(), name);
        outcome = Recovery::kSetAside;
        return FileError::kNone;
    }
    if (const FileError e = RestoreOldBytes(journal, h, file); e != FileError::kNone)
        return e;
    Remove(folder.Get(), name);
    outcome = Recovery::kRolledBack;
    return FileError::kNone;
}

bool InterruptedSaveMayExist(const FileIdentity& file) {
    UniqueFd folder;
    if (OpenJournalFolder(false, folder) != FileError::kNone)
        return false;
    struct stat st {};
    return ::fstatat(folder.Get(), JournalName(file.fileSystem, file.inode).c_str(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace cadmira::id3v2
