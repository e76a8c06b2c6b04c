// Saving a tag: SaveTag (Tid3v2tag::SaveToFile) checks and opens the file, and
// the Saver (saver.h) prepares the frames, measures the new tag and writes it
// with the bytes behind the old one by one of three ways: in place, through a
// journal, or as a replacement file renamed over the old one.

#include "id3v2/save/save.h"
#include "id3v2/save/journal.h"
#include "id3v2/save/journal_recovery.h"
#include "id3v2/save/region_change.h"
#include "id3v2/save/replacement_file.h"
#include "id3v2/save/saver.h"
#include "id3v2/save/site.h"
#include "id3v2/tag.h"
#include "id3v2/tag_file.h"
#include "id3v2/tag_header.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <new>
#include <optional>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// Bytes of the old tag at the offset, header included; 0 when there is none. A
// version 4 footer that follows it belongs to it too: the new header never
// announces a footer, so an old one left behind would sit in front of the audio.
FileError MeasureOldTag(TagFile& file, std::uint32_t tagOffset, std::int64_t fileSize,
                        std::uint32_t& oldTagSize) {
    oldTagSize = 0;
    const std::int64_t room = fileSize - tagOffset;
    if (room < kTagHeaderSize)
        return FileError::kNone;
    std::array<std::uint8_t, kTagHeaderSize> bytes{};
    if (const FileError e = file.ReadAt(tagOffset, bytes); e != FileError::kNone)
        return e;
    const std::optional<TagHeader> header = TagHeader::Parse(bytes);
    if (!header)
        return FileError::kNone;
    std::int64_t size = std::int64_t{header->bodySize} + kTagHeaderSize;
    if (header->version == 4 && (header->flags & kHeaderFooter) != 0 &&
        size + kTagHeaderSize <= room) {
        std::array<std::uint8_t, kFooterIdentifier.size()> footer{};
        if (const FileError e = file.ReadAt(tagOffset + size, footer); e != FileError::kNone)
            return e;
        if (footer == kFooterIdentifier)
            size += kTagHeaderSize;
    }
    oldTagSize = static_cast<std::uint32_t>(std::min(size, room));
    return FileError::kNone;
}

// A journal is written into the user's state folder: a write refused there is that
// folder's failure (full, or its disk failing), not the music file's.
FileError InStateFolder(FileError e, SaveJournal& journal) {
    if (e != FileError::kWrite)
        return e;
    const int error = journal.Payload().LastErrno();
    return error == ENOSPC || error == EDQUOT ? FileError::kStateFolderFull : FileError::kJournal;
}

} // namespace

TagResult Saver::WriteTag(std::uint8_t version, std::uint8_t revision) {
    if (version == 255)
        version = tag_.MajorVersion;
    if (revision == 255)
        revision = tag_.Revision;
    if (version != 3 && version != 4)
        return kErrorVersion;
    version_ = version;
    if (revision != 0)
        return kErrorRevision;
    if (frames_.Count() == 0)
        return kErrorNoFrames;

    tag_.Progress = 0;
    tag_.ProgressText = "Preparing tag";
    if (const FileError e = file_.Size(fileLength_); e != FileError::kNone)
        return Fail(e);
    if (fileLength_ < tagOffset_)
        return Fail(kErrorOffsetOutsideFile);

    if (const TagResult r = Prepare(); r != kResultOk)
        return r;

    if (const FileError e = MeasureOldTag(file_, tagOffset_, fileLength_, oldTagSize_);
        e != FileError::kNone)
        return Fail(e);

    Measure();
    if (newTagSize_ - kTagHeaderSize > kMaxTagBodySize)
        return Fail(kErrorTagTooLarge);

    if (const TagResult r = WriteOut(); r != kResultOk)
        return r;

    tag_.MajorVersion = version;
    tag_.Revision = 0;
    tag_.Crc32 = tag_.CrcPresent() ? crc_ : 0;
    tag_.LastResult = result_;
    tag_.LoadOffset = tagOffset_;
    tag_.Progress = 100;
    tag_.ProgressText = "Save Complete";
    return result_;
}

TagResult Saver::WriteRegion(std::span<const std::uint8_t> region, std::uint32_t currentSize) {
    tag_.Progress = 0;
    tag_.ProgressText = "Writing tag";
    if (const FileError e = file_.Size(fileLength_); e != FileError::kNone)
        return Fail(e);
    if (fileLength_ < std::int64_t{tagOffset_} + currentSize)
        return Fail(kErrorOffsetOutsideFile);
    // A region is a tag (header, body, footer) or nothing.
    if (region.size() > std::size_t{kMaxTagBodySize} + 2 * kTagHeaderSize)
        return Fail(kErrorTagTooLarge);
    oldTagSize_ = currentSize;
    region_.assign(region.begin(), region.end());
    regionGiven_ = true;
    newTagSize_ = region_.size();
    if (const TagResult r = WriteOut(); r != kResultOk)
        return r;
    tag_.Progress = 100;
    tag_.ProgressText = "Save Complete";
    return result_;
}

// Everything that may refuse the save has run: the observer is told what changes,
// then the file changes.
TagResult Saver::WriteOut() {
    bool told = false;
    if (observer_ != nullptr) {
        if (const TagResult r = TellObserver(told); r != kResultOk)
            return r;
    }
    const auto newTagSize = static_cast<std::uint32_t>(newTagSize_);
    FileError written = FileError::kNone;
    if (!tag_.CrashSafeSave)
        written = WriteInPlace(newTagSize);
    else if (newTagSize == oldTagSize_)
        written = WriteChangedBytes(newTagSize);
    else
        written = WriteReplacement(newTagSize);
    if (written != FileError::kNone) {
        const TagResult failed = Fail(written);
        if (told)
            observer_->NotChanged(failed);
        return failed;
    }
    if (told)
        observer_->Changed(written_);
    return kResultOk;
}

// The new tag is rendered into memory (and then written from there) so that the
// observer sees the bytes the file will hold. A tag that renders to what the file
// already holds changes nothing, and nothing is told.
TagResult Saver::TellObserver(bool& told) {
    told = false;
    RegionChange change;
    change.file = &file_;
    change.found = found_;
    change.offset = tagOffset_;
    change.lengthAfter = fileLength_ - oldTagSize_ + static_cast<std::int64_t>(newTagSize_);
    std::vector<std::uint8_t> old;
    std::vector<std::uint8_t> behind;
    change.shown = newTagSize_ <= kLargestRegionShown && oldTagSize_ <= kLargestRegionShown;
    if (change.shown) {
        try {
            if (!regionGiven_) {
                region_.clear();
                region_.reserve(newTagSize_);
                TagByteWriter rendered(region_);
                if (const FileError e = WriteNewTag(rendered); e != FileError::kNone)
                    return Fail(e);
                if (region_.size() != newTagSize_)
                    return Fail(FileError::kIo); // measured and rendered sizes must agree
                regionGiven_ = true;
                done_ = 0;
            }
            old.resize(oldTagSize_);
            behind.resize(static_cast<std::size_t>(
                std::min<std::int64_t>(kBytesBehindShown, BytesBehindTag())));
        } catch (const std::bad_alloc&) {
            return Fail(FileError::kIo);
        }
        if (const FileError e = file_.ReadAt(tagOffset_, old); e != FileError::kNone)
            return Fail(e);
        if (old == region_)
            return kResultOk;
        if (const FileError e = file_.ReadAt(std::int64_t{tagOffset_} + oldTagSize_, behind);
            e != FileError::kNone)
            return Fail(e);
        change.before = old;
        change.after = region_;
        change.behind = behind;
    }
    if (const TagResult r = observer_->Changing(change); r != kResultOk)
        return Fail(r);
    told = true;
    return kResultOk;
}

// The tag is rewritten where it is and the bytes behind it moved in place: no
// room is needed beside the file, but a crash part-way leaves a mix of old and new.
FileError Saver::WriteInPlace(std::uint32_t newTagSize) {
    const RelocationPlan plan = PlanRelocation(fileLength_, tagOffset_, oldTagSize_, newTagSize);
    total_ = std::uint64_t{plan.behindTag} + plan.appended + newTagSize_ +
             (tag_.CrcPresent() ? newTagSize_ / 10 : 0);
    if (tag_.CrcPresent())
        AddDone(newTagSize_ / 10);
    TagByteWriter writer(file_);
    if (const FileError e = RelocateAudio(file_, writer, tagOffset_, oldTagSize_, newTagSize,
                                          [this](std::uint32_t piece) {
                                              tag_.ProgressText = "Re-positioning audio data";
                                              AddDone(piece);
                                          });
        e != FileError::kNone)
        return e;
    if (const FileError e = file_.Seek(tagOffset_); e != FileError::kNone)
        return e;
    const FileError e = WriteNewTag(writer);
    if (e != FileError::kNone) {
        writer.Drop();
        return e;
    }
    // Success is reported only once the data is on the storage device.
    if (tag_.FlushOnSave) {
        if (const FileError f = file_.Flush(); f != FileError::kNone)
            return f;
    }
    return file_.Identify(written_);
}

// The new tag (and, when the bytes behind it move, everything behind it) goes
// into a journal first (journal.h), together with the bytes it replaces,
// then into the file, which keeps its identity: the inode, every hard link, the
// owner and every attribute. Used when the new tag takes the old one's place
// exactly, and when the bytes behind the tag move but the file may not be
// replaced by a new one.
FileError Saver::WriteThroughJournal(std::uint32_t newTagSize, bool withAudio) {
    const bool sync = tag_.FlushOnSave;
    const std::int64_t behind = withAudio ? BytesBehindTag() : 0;
    if (const FileError e = StartWriting(static_cast<std::uint64_t>(behind)); e != FileError::kNone)
        return e;
    FileIdentity version = found_;
    std::int64_t finalLength = fileLength_;
    if (withAudio) {
        finalLength = std::int64_t{tagOffset_} + newTagSize + behind;
        // A file that grows gets its room before it is touched: a full disk then
        // refuses the save while the file is still the old one. Taking the room
        // changes the file's times, so the version the journal is bound to is the
        // one after it, of the same length as when the save began.
        if (const FileError e = file_.Reserve(finalLength); e != FileError::kNone)
            return e;
        if (const FileError e = file_.Identify(version); e != FileError::kNone)
            return e;
        if (version.size != found_.size)
            return FileError::kChangedDuringSave;
    }
    SaveJournal journal;
    if (const FileError e = journal.Begin(version, tagOffset_); e != FileError::kNone)
        return InStateFolder(e, journal);
    // The old tag, which the new one replaces, then the new bytes.
    if (const FileError e = journal.Payload().CopyFrom(file_, tagOffset_, oldTagSize_);
        e != FileError::kNone)
        return InStateFolder(e, journal);
    journal.StartNewBytes();
    if (const FileError e = WriteNewTag(journal.Payload()); e != FileError::kNone)
        return InStateFolder(e, journal);
    if (withAudio) {
        if (const FileError e = CopyBehindTag(journal.Payload()); e != FileError::kNone)
            return InStateFolder(e, journal);
    }
    // Behind the new tag, the new bytes are the old audio: the journal keeps it once.
    if (const FileError e = journal.Commit(newTagSize, finalLength, sync); e != FileError::kNone)
        return InStateFolder(e, journal);
    if (const FileError e = journal.Apply(file_, sync); e != FileError::kNone)
        return e;
    return file_.Identify(written_);
}

// A tag that takes the old one's place exactly: only the stretch from its first
// changed byte to its last goes through the journal and into the file. Setting a
// TBPM in a tag with room for it changes a few dozen bytes, and a library of
// thousands of files then costs the disk a few pages each, not a copy of every tag.
FileError Saver::WriteChangedBytes(std::uint32_t newTagSize) {
    // A tag this large (pictures, lyrics) is journalled whole rather than held twice.
    constexpr std::uint32_t kLargestCompared = 16 * 1024 * 1024;
    if (newTagSize > kLargestCompared)
        return WriteThroughJournal(newTagSize, false);
    if (const FileError e = StartWriting(0); e != FileError::kNone)
        return e;
    std::vector<std::uint8_t> fresh;
    std::vector<std::uint8_t> old;
    try {
        fresh.reserve(newTagSize);
        old.resize(oldTagSize_);
    } catch (const std::bad_alloc&) {
        done_ = 0;
        return WriteThroughJournal(newTagSize, false);
    }
    TagByteWriter rendered(fresh);
    if (const FileError e = WriteNewTag(rendered); e != FileError::kNone)
        return e;
    if (fresh.size() != old.size())
        return FileError::kIo; // measured and rendered sizes must agree
    if (const FileError e = file_.ReadAt(tagOffset_, old); e != FileError::kNone)
        return e;
    const auto first = std::mismatch(fresh.begin(), fresh.end(), old.begin());
    if (first.first == fresh.end()) {
        // The file already holds this tag: nothing is written.
        written_ = found_;
        return FileError::kNone;
    }
    const auto last = std::mismatch(fresh.rbegin(), fresh.rend(), old.rbegin());
    const auto from = static_cast<std::size_t>(first.first - fresh.begin());
    const auto to = fresh.size() - static_cast<std::size_t>(last.first - fresh.rbegin());
    const std::span<const std::uint8_t> oldBytes(old.data() + from, to - from);
    const std::span<const std::uint8_t> newBytes(fresh.data() + from, to - from);

    const bool sync = tag_.FlushOnSave;
    SaveJournal journal;
    if (const FileError e =
            journal.Begin(found_, std::int64_t{tagOffset_} + static_cast<std::int64_t>(from));
        e != FileError::kNone)
        return InStateFolder(e, journal);
    if (const FileError e = journal.Payload().Write(oldBytes); e != FileError::kNone)
        return InStateFolder(e, journal);
    journal.StartNewBytes();
    if (const FileError e = journal.Payload().Write(newBytes); e != FileError::kNone)
        return InStateFolder(e, journal);
    if (const FileError e =
            journal.Commit(static_cast<std::int64_t>(newBytes.size()), fileLength_, sync);
        e != FileError::kNone)
        return InStateFolder(e, journal);
    if (const FileError e = journal.Apply(file_, sync); e != FileError::kNone)
        return e;
    return file_.Identify(written_);
}

// The new file is written beside the old one and renamed over it
// (replacement_file.h), unless that would show, or the folder takes no new file:
// then through a journal.
FileError Saver::WriteReplacement(std::uint32_t newTagSize) {
    if (!CanReplaceUnseen(file_))
        return WriteThroughJournal(newTagSize, true);
    const bool sync = tag_.FlushOnSave;
    if (const FileError e = StartWriting(static_cast<std::uint64_t>(BytesBehindTag()) + tagOffset_);
        e != FileError::kNone)
        return e;
    {
        ReplacementFile replacement;
        if (const FileError e = replacement.Begin(site_, found_); e != FileError::kNone) {
            if (e != FileError::kFolder && e != FileError::kOpen)
                return e;
            done_ = 0;
            return WriteThroughJournal(newTagSize, true);
        }
        TagFile& out = replacement.File();
        // Whatever lies in front of the tag comes along unchanged.
        if (const FileError e = out.CopyFrom(file_, 0, tagOffset_); e != FileError::kNone)
            return e;
        AddDone(tagOffset_);
        if (const FileError e = WriteNewTag(out); e != FileError::kNone)
            return e;
        if (const FileError e = CopyBehindTag(out); e != FileError::kNone)
            return e;
        if (replacement.TakeAttributes(file_)) {
            if (sync) {
                if (const FileError e = out.SyncAll(); e != FileError::kNone)
                    return e;
            }
            const FileError e = replacement.Replace(file_, found_, sync);
            if (e == FileError::kNone)
                return out.Identify(written_);
            if (!replacement.Refused())
                return e;
        }
    }
    // An attribute that could not be carried over (a security label, say), or a
    // file system that would not rename over an open file: the new version is
    // gone, and the file keeps its own through a journal.
    done_ = 0;
    return WriteThroughJournal(newTagSize, true);
}

std::int64_t Saver::BytesBehindTag() const {
    return std::max<std::int64_t>(0, fileLength_ - tagOffset_ - oldTagSize_);
}

// Progress counts the new tag and the bytes copied besides it. The file must
// still be as the save found it: the new tag was measured against it.
FileError Saver::StartWriting(std::uint64_t copied) {
    total_ = newTagSize_ + copied + (tag_.CrcPresent() ? newTagSize_ / 10 : 0);
    if (tag_.CrcPresent())
        AddDone(newTagSize_ / 10);
    FileIdentity now;
    if (const FileError e = file_.Identify(now); e != FileError::kNone)
        return e;
    return now.SameVersion(found_) ? FileError::kNone : FileError::kChangedDuringSave;
}

FileError Saver::CopyBehindTag(TagFile& out) {
    const std::int64_t from = std::int64_t{tagOffset_} + oldTagSize_;
    // In pieces, so that progress moves while a large file is copied.
    constexpr std::int64_t kPiece = 4 * 1024 * 1024;
    for (std::int64_t at = from; at < fileLength_;) {
        const std::int64_t piece = std::min(kPiece, fileLength_ - at);
        if (const FileError e = out.CopyFrom(file_, at, piece); e != FileError::kNone)
            return e;
        tag_.ProgressText = "Re-positioning audio data";
        AddDone(static_cast<std::uint64_t>(piece));
        at += piece;
    }
    return FileError::kNone;
}

namespace {

// The file a save writes, checked, opened for writing and locked, once what a save
// of it cut short left has been dealt with. `warning` tells of a journal set aside.
TagResult OpenSaveTarget(const std::string& path, SaveSite& site, TagFile& file,
                         FileIdentity& identity, TagResult& warning) {
    const FileAttributes attributes = GetFileAttributes(path);
    // A device, a pipe or a socket is never opened for writing.
    if (!attributes.exists || !attributes.regular)
        return kErrorFileOpen;
    if (attributes.readOnly || attributes.hidden || attributes.system)
        return kErrorFileAttributes;
    // A symbolic link is followed: the file it leads to is saved.
    if (const FileError e = LocateFile(path, site); e != FileError::kNone)
        return ToTagResult(e);
    if (const FileError e = file.Open(site.path, OpenMode::kReadWrite); e != FileError::kNone)
        return ToTagResult(e);
    // A save of this file cut short is dealt with before anything else
    // (journal_recovery.h), and what it left beside the file goes.
    Recovery recovery = Recovery::kNone;
    if (const FileError e = RecoverInterruptedSave(file, recovery); e != FileError::kNone)
        return ToTagResult(e);
    warning = recovery == Recovery::kSetAside ? kWarnJournalSetAside : 0;
    if (const FileError e = file.Identify(identity); e != FileError::kNone)
        return ToTagResult(e);
    RemoveReplacementLeftover(site, identity);
    return kResultOk;
}

TagResult SaveObserved(Tid3v2tag& tag, const std::string& fileName, std::uint8_t version,
                       std::uint8_t revision, std::int64_t tagOffset, RegionObserver* observer) {
    std::uint32_t offset = 0;
    if (tagOffset >= 0)
        offset = static_cast<std::uint32_t>(tagOffset & 0xFFFFFFFF);
    else if (fileName == "=")
        offset = tag.LoadOffset;
    const std::string path = fileName == "=" ? tag.FileName : fileName;

    if (tag.LastResult >= 0x100)
        return kErrorMalformed;
    try {
        SaveSite site;
        TagFile file;
        FileIdentity identity;
        TagResult warning = 0;
        if (const TagResult r = OpenSaveTarget(path, site, file, identity, warning);
            r != kResultOk)
            return r;
        // The tag's frames belong to the file they were loaded from; written into
        // another that took its name, or into one changed since, they would mix
        // one file's tag with another's.
        if (path == tag.FileName && tag.FileNameIdentity.Known() &&
            !identity.SameContents(tag.FileNameIdentity))
            return static_cast<TagResult>(kErrorFileChanged | warning);
        Saver saver(tag, file, site, offset, identity);
        saver.Observe(observer);
        const auto result = static_cast<TagResult>(saver.WriteTag(version, revision) | warning);
        if (result < 0x100) {
            tag.FileName = path;
            tag.FileNameIdentity = saver.Written();
        }
        return result;
    } catch (const std::bad_alloc&) {
        return kErrorIo;
    }
}

} // namespace

TagResult SaveTag(Tid3v2tag& tag, const std::string& fileName, std::uint8_t version,
                  std::uint8_t revision, std::int64_t tagOffset) {
    return SaveObserved(tag, fileName, version, revision, tagOffset, nullptr);
}

TagResult SaveToFileObserved(Tid3v2tag& tag, const std::string& fileName, std::uint8_t version,
                             std::uint8_t revision, std::int64_t tagOffset,
                             RegionObserver& observer) {
    return SaveObserved(tag, fileName, version, revision, tagOffset, &observer);
}

TagResult RewriteTagRegion(const std::string& path, std::uint32_t offset,
                           std::uint32_t currentSize, RegionRewriter& rewriter) {
    if (currentSize > kLargestRegionShown)
        return kErrorTagTooLarge;
    try {
        SaveSite site;
        TagFile file;
        FileIdentity identity;
        TagResult warning = 0;
        if (const TagResult r = OpenSaveTarget(path, site, file, identity, warning);
            r != kResultOk)
            return r;
        std::int64_t length = 0;
        if (const FileError e = file.Size(length); e != FileError::kNone)
            return ToTagResult(e);
        if (length < offset)
            return static_cast<TagResult>(kErrorOffsetOutsideFile | warning);
        const std::int64_t room = length - offset;
        std::vector<std::uint8_t> current(
            static_cast<std::size_t>(std::min<std::int64_t>(currentSize, room)));
        std::vector<std::uint8_t> behind(static_cast<std::size_t>(std::min<std::int64_t>(
            kBytesBehindShown, room - static_cast<std::int64_t>(current.size()))));
        if (const FileError e = file.ReadAt(offset, current); e != FileError::kNone)
            return ToTagResult(e);
        if (const FileError e =
                file.ReadAt(std::int64_t{offset} + static_cast<std::int64_t>(current.size()),
                            behind);
            e != FileError::kNone)
            return ToTagResult(e);
        RegionChange found;
        found.file = &file;
        found.found = identity;
        found.offset = offset;
        found.before = current;
        found.behind = behind;
        found.lengthAfter = length;
        std::vector<std::uint8_t> region;
        if (const TagResult r = rewriter.Replacement(found, region); r != kResultOk)
            return static_cast<TagResult>(r | warning);
        // A tag object with the default save options: crash-safe and flushed.
        Tid3v2tag scratch;
        Saver saver(scratch, file, site, offset, identity);
        saver.Observe(&rewriter);
        return static_cast<TagResult>(
            saver.WriteRegion(region, static_cast<std::uint32_t>(current.size())) | warning);
    } catch (const std::bad_alloc&) {
        return kErrorIo;
    }
}

} // namespace cadmira::id3v2
