// Saving a tag in place: the frames are brought into the state their flags ask
// for, the new tag is measured and padded, the bytes behind the old tag are
// moved when the size changes, and the tag is written through the block writer.
//
// Every check that can refuse the save runs before the first byte is written,
// so a refused save leaves the file untouched; when the tag grows the file is
// lengthened before anything moves, so a full disk leaves it untouched too.

#include "id3v2/crc32.h"
#include "id3v2/header_unsync.h"
#include "id3v2/relocate.h"
#include "id3v2/replacement_file.h"
#include "id3v2/save_journal.h"
#include "id3v2/save_site.h"
#include "id3v2/tag.h"
#include "id3v2/tag_file.h"
#include "id3v2/unsync.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// A frame header with its extra bytes, as written; room for one inserted 0x00 per byte.
struct FrameHeader {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t size = 0;
    std::size_t beforeUnsync = 0; // length before the version 3 tag-wide unsynchronisation

    void Put(std::uint8_t b) { bytes[size++] = b; }
    template <std::size_t N> void Put(const std::array<std::uint8_t, N>& b) {
        for (std::uint8_t x : b)
            Put(x);
    }
    [[nodiscard]] std::span<const std::uint8_t> View() const { return {bytes.data(), size}; }
    [[nodiscard]] std::span<const std::uint8_t> ViewBeforeUnsync() const {
        return {bytes.data(), beforeUnsync};
    }
};

// The size of a version 3 frame counts its body as it is before the tag-wide
// unsynchronisation, which is what a reader counts after undoing it. That holds
// for encrypted frames too: their size is the data before insertion, not DataLength.
std::uint32_t FrameBodySizeBeforeUnsync(const TFrameIndex& frames, std::uint32_t i) {
    if (frames.IsUnsynchronised(i))
        return frames.GetPreUnsyncSize(i);
    return frames.DataSize(i);
}

FrameHeader BuildFrameHeaderV3(const TFrameIndex& frames, std::uint32_t i, bool unsync) {
    FrameHeader h;
    const TFrameRecord& f = frames.Record(i);
    for (char c : f.ID)
        h.Put(static_cast<std::uint8_t>(c));
    const bool compression = frames.Compression(i);
    const bool encryption = frames.Encryption(i);
    const bool grouping = frames.Grouping(i);
    std::uint32_t size = unsync ? FrameBodySizeBeforeUnsync(frames, i) : frames.DataSize(i);
    size += (compression ? 4 : 0) + (encryption ? 1 : 0) + (grouping ? 1 : 0);
    h.Put(WritePlain32(size));
    h.Put(StatusV4ToV3(f.Flags[0]));
    h.Put(FormatV4ToV3(f.Flags[1]));
    if (compression)
        h.Put(WritePlain32(f.DataLength));
    if (encryption)
        h.Put(f.EncryptionMethod);
    if (grouping)
        h.Put(f.GroupId);
    h.beforeUnsync = h.size;
    if (unsync) {
        std::optional<std::uint8_t> follower;
        if (!f.Data.empty())
            follower = f.Data.front();
        h.size += UnsyncInPlace(h.bytes, h.size, follower);
    }
    return h;
}

FrameHeader BuildFrameHeaderV4(const TFrameIndex& frames, std::uint32_t i) {
    FrameHeader h;
    const TFrameRecord& f = frames.Record(i);
    for (char c : f.ID)
        h.Put(static_cast<std::uint8_t>(c));
    const bool dataLength = frames.DataLengthIndicator(i);
    const bool encryption = frames.Encryption(i);
    const bool grouping = frames.Grouping(i);
    const std::uint32_t size =
        frames.DataSize(i) + (dataLength ? 4 : 0) + (encryption ? 1 : 0) + (grouping ? 1 : 0);
    h.Put(WriteSevenBit(size));
    h.Put(f.Flags[0]);
    h.Put(f.Flags[1]);
    if (grouping)
        h.Put(f.GroupId);
    if (encryption)
        h.Put(f.EncryptionMethod);
    if (dataLength)
        h.Put(WriteSevenBit(f.DataLength));
    h.beforeUnsync = h.size;
    return h;
}

void SetWish(TFrameIndex& frames, std::uint32_t i, std::uint8_t bit, bool on) {
    const std::uint8_t wish = frames.GetFlags(i, 2);
    frames.SetFlags(
        i, 2,
        static_cast<std::uint8_t>(on ? (wish | bit) : (wish & static_cast<std::uint8_t>(~bit))));
}

bool Wishes(const TFrameIndex& frames, std::uint32_t i, std::uint8_t bit) {
    return (frames.GetFlags(i, 2) & bit) != 0;
}

bool Holds(const TFrameIndex& frames, std::uint32_t i, std::uint8_t bit) {
    return (frames.GetDataFlags(i, 2) & bit) != 0;
}

// Bytes of the old tag at the offset, header included; 0 when there is none. A
// version 4 footer that follows it belongs to it too: the new header never
// announces a footer, so an old one left behind would sit in front of the audio.
FileError MeasureOldTag(TagFile& file, std::uint32_t tagOffset, std::int64_t fileSize,
                        std::uint32_t& oldTagSize) {
    oldTagSize = 0;
    const std::int64_t room = fileSize - tagOffset;
    if (room < kTagHeaderSize)
        return FileError::kNone;
    std::array<std::uint8_t, kTagHeaderSize> header{};
    if (const FileError e = file.ReadAt(tagOffset, header); e != FileError::kNone)
        return e;
    const bool isTag = header[0] == kTagIdentifier[0] && header[1] == kTagIdentifier[1] &&
                       header[2] == kTagIdentifier[2] && header[3] < 0xFF && header[4] < 0xFF &&
                       header[6] < 0x80 && header[7] < 0x80 && header[8] < 0x80 && header[9] < 0x80;
    if (!isTag)
        return FileError::kNone;
    std::int64_t size =
        std::int64_t{ReadSevenBit(std::span<const std::uint8_t, 4>(header.data() + 6, 4))} +
        kTagHeaderSize;
    if (header[3] == 4 && (header[5] & kHeaderFooter) != 0 && size + kTagHeaderSize <= room) {
        std::array<std::uint8_t, 3> footer{};
        if (const FileError e = file.ReadAt(tagOffset + size, footer); e != FileError::kNone)
            return e;
        if (footer == std::array<std::uint8_t, 3>{0x33, 0x44, 0x49}) // "3DI"
            size += kTagHeaderSize;
    }
    oldTagSize = static_cast<std::uint32_t>(std::min(size, room));
    return FileError::kNone;
}

// The padding that makes the file length a multiple of the block: the first
// multiple above the length without padding, or exactly (L div B + 1) x B.
std::uint32_t RoundedPadding(std::int64_t fileLength, std::uint32_t oldTagSize,
                             std::int64_t sizeWithoutPadding, std::uint32_t block) {
    const std::int64_t b = block;
    const std::int64_t p0 =
        (fileLength / b + 1) * b - (fileLength - oldTagSize) - sizeWithoutPadding;
    if (p0 == 0)
        return 0;
    std::int64_t r = p0 % b;
    if (r <= 0)
        r += b;
    return static_cast<std::uint32_t>(r);
}

class Saver {
public:
    Saver(Tid3v2tag& tag, TagFile& file, const SaveSite& site, std::uint32_t tagOffset)
        : tag_(tag), frames_(tag.Frames), file_(file), site_(site), tagOffset_(tagOffset) {}

    TagResult WriteTag(std::uint8_t version, std::uint8_t revision);
    // The file under the name once the save is done.
    [[nodiscard]] const FileIdentity& Written() const { return written_; }

private:
    TagResult Fail(TagResult error) const {
        return static_cast<TagResult>(error | (result_ & kWarningMask));
    }
    TagResult Fail(FileError error) const { return Fail(ToTagResult(error)); }
    void Warn(TagResult bits) { result_ = static_cast<TagResult>(result_ | bits); }

    void SetProgress(std::uint32_t percent) {
        tag_.Progress = static_cast<std::uint8_t>(std::min<std::uint32_t>(percent, 100));
    }
    void AddDone(std::uint64_t bytes) {
        done_ += bytes;
        if (total_ > 0)
            SetProgress(static_cast<std::uint32_t>(10 + 90 * std::min(done_, total_) / total_));
    }

    TagResult Prepare(std::uint8_t version);
    TagResult MeasureV3();
    TagResult MeasureV4();
    void ChoosePadding(std::uint64_t sizeWithoutPadding);

    // The three ways the new tag reaches the file.
    FileError WriteInPlace(std::uint8_t version, std::uint32_t newTagSize);
    FileError WriteThroughJournal(std::uint8_t version, std::uint32_t newTagSize, bool withAudio);
    FileError WriteReplacement(std::uint8_t version, std::uint32_t newTagSize);

    [[nodiscard]] std::int64_t BytesBehindTag() const;
    FileError StartWriting(std::uint64_t copied, FileIdentity& identity);
    // The new tag at out's position; then the bytes behind the old tag.
    FileError WriteNewTag(TagFile& out, std::uint8_t version);
    FileError CopyBehindTag(TagFile& out);
    FileError WriteV3(TagByteWriter& writer);
    FileError WriteV4(TagByteWriter& writer);
    FileError WritePadding(TagByteWriter& writer);

    Tid3v2tag& tag_;
    TFrameIndex& frames_;
    TagFile& file_;
    const SaveSite& site_;
    std::uint32_t tagOffset_;
    TagResult result_ = 0;
    std::int64_t fileLength_ = 0;
    std::uint32_t oldTagSize_ = 0;
    std::uint64_t newTagSize_ = 0;
    std::uint32_t crc_ = 0xFFFFFFFF;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    FileIdentity written_;
};

TagResult Saver::WriteTag(std::uint8_t version, std::uint8_t revision) {
    if (version == 255)
        version = tag_.MajorVersion;
    if (revision == 255)
        revision = tag_.Revision;
    if (version != 3 && version != 4)
        return kErrorVersion;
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

    if (const TagResult r = Prepare(version); r != kResultOk)
        return r;

    if (const FileError e = MeasureOldTag(file_, tagOffset_, fileLength_, oldTagSize_);
        e != FileError::kNone)
        return Fail(e);

    const TagResult measured = version == 3 ? MeasureV3() : MeasureV4();
    if (measured != kResultOk)
        return measured;
    if (newTagSize_ - kTagHeaderSize > kMaxTagBodySize)
        return Fail(kErrorTagTooLarge);
    const auto newTagSize = static_cast<std::uint32_t>(newTagSize_);

    // Everything that may refuse the save has run; from here on the file changes.
    FileError written = FileError::kNone;
    if (!tag_.CrashSafeSave)
        written = WriteInPlace(version, newTagSize);
    else if (newTagSize == oldTagSize_)
        written = WriteThroughJournal(version, newTagSize, false);
    else
        written = WriteReplacement(version, newTagSize);
    if (written != FileError::kNone)
        return Fail(written);

    tag_.MajorVersion = version;
    tag_.Revision = 0;
    tag_.Crc32 = tag_.CrcPresent() ? crc_ : 0;
    tag_.LastResult = result_;
    tag_.LoadOffset = tagOffset_;
    tag_.Progress = 100;
    tag_.ProgressText = "Save Complete";
    return result_;
}

// The tag is rewritten where it is and the bytes behind it moved in place: no
// room is needed beside the file, but a crash part-way leaves a mix of old and new.
FileError Saver::WriteInPlace(std::uint8_t version, std::uint32_t newTagSize) {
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
    const FileError e = version == 3 ? WriteV3(writer) : WriteV4(writer);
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

// Everything from the tag offset on goes into a journal first (save_journal.h),
// then into the file, which keeps its identity: the inode, every hard link, the
// owner and every attribute. Used when the new tag takes the old one's place
// exactly, and when the bytes behind the tag move but the file may not be
// replaced by a new one.
FileError Saver::WriteThroughJournal(std::uint8_t version, std::uint32_t newTagSize,
                                     bool withAudio) {
    const bool sync = tag_.FlushOnSave;
    const std::int64_t behind = withAudio ? BytesBehindTag() : 0;
    FileIdentity identity;
    if (const FileError e = StartWriting(static_cast<std::uint64_t>(behind), identity);
        e != FileError::kNone)
        return e;
    SaveJournal journal;
    if (const FileError e = journal.Begin(site_, identity.inode, fileLength_, tagOffset_);
        e != FileError::kNone)
        return e;
    if (const FileError e = WriteNewTag(journal.Payload(), version); e != FileError::kNone)
        return e;
    std::int64_t finalLength = fileLength_;
    if (withAudio) {
        if (const FileError e = CopyBehindTag(journal.Payload()); e != FileError::kNone)
            return e;
        finalLength = std::int64_t{tagOffset_} + newTagSize + behind;
        // A file that grows gets its room before it is touched: a full disk then
        // refuses the save while the file is still the old one.
        if (const FileError e = file_.Reserve(finalLength); e != FileError::kNone)
            return e;
    }
    if (const FileError e = journal.Commit(finalLength, sync); e != FileError::kNone)
        return e;
    if (const FileError e = journal.Apply(file_, sync); e != FileError::kNone)
        return e;
    return file_.Identify(written_);
}

// The new file is written beside the old one and renamed over it
// (replacement_file.h), unless that would show: then through a journal.
FileError Saver::WriteReplacement(std::uint8_t version, std::uint32_t newTagSize) {
    if (!CanReplaceUnseen(file_))
        return WriteThroughJournal(version, newTagSize, true);
    const bool sync = tag_.FlushOnSave;
    FileIdentity identity;
    if (const FileError e =
            StartWriting(static_cast<std::uint64_t>(BytesBehindTag()) + tagOffset_, identity);
        e != FileError::kNone)
        return e;
    {
        ReplacementFile replacement;
        if (const FileError e = replacement.Begin(site_, identity.inode); e != FileError::kNone)
            return e;
        TagFile& out = replacement.File();
        // Whatever lies in front of the tag comes along unchanged.
        if (const FileError e = out.CopyFrom(file_, 0, tagOffset_); e != FileError::kNone)
            return e;
        AddDone(tagOffset_);
        if (const FileError e = WriteNewTag(out, version); e != FileError::kNone)
            return e;
        if (const FileError e = CopyBehindTag(out); e != FileError::kNone)
            return e;
        if (replacement.TakeAttributes(file_)) {
            if (sync) {
                if (const FileError e = out.SyncAll(); e != FileError::kNone)
                    return e;
            }
            const FileError e = replacement.Replace(file_, sync);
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
    return WriteThroughJournal(version, newTagSize, true);
}

std::int64_t Saver::BytesBehindTag() const {
    return std::max<std::int64_t>(0, fileLength_ - tagOffset_ - oldTagSize_);
}

// Progress counts the new tag and the bytes copied besides it.
FileError Saver::StartWriting(std::uint64_t copied, FileIdentity& identity) {
    total_ = newTagSize_ + copied + (tag_.CrcPresent() ? newTagSize_ / 10 : 0);
    if (tag_.CrcPresent())
        AddDone(newTagSize_ / 10);
    return file_.Identify(identity);
}

FileError Saver::WriteNewTag(TagFile& out, std::uint8_t version) {
    TagByteWriter writer(out);
    const FileError e = version == 3 ? WriteV3(writer) : WriteV4(writer);
    if (e != FileError::kNone)
        writer.Drop();
    return e;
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

TagResult Saver::Prepare(std::uint8_t version) {
    const bool drop = tag_.DropUnsupportedFlags;

    // One frame that wants unsynchronisation makes the whole tag unsynchronised.
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        if (Wishes(frames_, i, kFormatUnsync))
            tag_.SetUnsync(true);
    }
    if (tag_.Unsync()) {
        for (std::uint32_t i = 1; i <= frames_.Count(); ++i)
            SetWish(frames_, i, kFormatUnsync, true);
    }

    if (tag_.NormalizeFrames) {
        for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
            if (Wishes(frames_, i, kFormatCompression))
                SetWish(frames_, i, kFormatDataLength, true);
        }
        frames_.DeleteEmpty();
        if (frames_.Count() == 0)
            return Fail(kErrorNoFrames);
    }

    if (version == 4) {
        for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
            if (!Wishes(frames_, i, kFormatDataLength) || frames_.GetDataLength(i) != 0)
                continue;
            if (!Holds(frames_, i, kFormatCompression | kFormatEncryption | kFormatUnsync)) {
                frames_.SetDataLength(i, frames_.DataSize(i));
                continue;
            }
            if (Holds(frames_, i, kFormatUnsync)) {
                frames_.RemoveUnsync(i);
                frames_.SetDataLength(i, frames_.DataSize(i));
            }
            if (Holds(frames_, i, kFormatEncryption)) {
                if (!drop)
                    return Fail(kErrorDataLength);
                SetWish(frames_, i, kFormatDataLength, false);
                Warn(kWarnFlagDropped);
                frames_.SetDataLength(i, 0);
            } else if (Holds(frames_, i, kFormatCompression)) {
                frames_.Decompress(i);
                frames_.SetDataLength(i, frames_.DataSize(i));
            }
        }
    }

    const std::uint32_t count = frames_.Count();
    for (std::uint32_t i = 1; i <= count; ++i) {
        SetProgress(5 * i / count);
        const bool wish = Wishes(frames_, i, kFormatCompression);
        if (wish == Holds(frames_, i, kFormatCompression))
            continue;
        tag_.ProgressText = "Applying compression";
        // Unsynchronised bytes are restored first; the unsynchronisation pass
        // below applies it again if it is still wished.
        frames_.RemoveUnsync(i);
        if (wish)
            frames_.Compress(i, tag_.CompressionLevel);
        else
            frames_.Decompress(i);
        // A frame whose data could not be brought into the wished state (zlib
        // failed, corrupt or encrypted data) is written as its data is, with a
        // flag that says so: the wish gives way, never the bytes.
        if (wish != Holds(frames_, i, kFormatCompression)) {
            SetWish(frames_, i, kFormatCompression, !wish);
            Warn(kWarnFlagDropped);
        }
    }

    for (std::uint32_t i = 1; i <= count; ++i) {
        const bool held = Holds(frames_, i, kFormatEncryption);
        if (Wishes(frames_, i, kFormatEncryption) == held)
            continue;
        if (!drop)
            return Fail(kErrorEncryptionState);
        // Encryption is never applied or removed, so the flag follows the data:
        // encrypted bytes must not be written as if they were plain.
        SetWish(frames_, i, kFormatEncryption, held);
        Warn(kWarnFlagDropped);
    }

    for (std::uint32_t i = 1; i <= count; ++i) {
        SetProgress(5 + 5 * i / count);
        const bool wish = Wishes(frames_, i, kFormatUnsync);
        const bool held = Holds(frames_, i, kFormatUnsync);
        // Version 3 needs each frame's size before unsynchronisation; data that
        // arrived unsynchronised is redone so that size is known.
        if (wish && held && version == 3) {
            tag_.ProgressText = "Applying unsync";
            frames_.RemoveUnsync(i);
            frames_.ApplyUnsync(i);
            continue;
        }
        if (wish == held)
            continue;
        tag_.ProgressText = "Applying unsync";
        if (wish)
            frames_.ApplyUnsync(i);
        else
            frames_.RemoveUnsync(i);
        if (wish != Holds(frames_, i, kFormatUnsync)) // out of memory
            return Fail(kErrorIo);
    }

    for (std::uint32_t i = 1; i <= count; ++i) {
        const bool held = Holds(frames_, i, kFormatGrouping);
        if (Wishes(frames_, i, kFormatGrouping) == held)
            continue;
        if (!drop)
            return Fail(kErrorGroupingState);
        SetWish(frames_, i, kFormatGrouping, held);
        Warn(kWarnFlagDropped);
    }
    return kResultOk;
}

void Saver::ChoosePadding(std::uint64_t sizeWithoutPadding) {
    const auto n = static_cast<std::int64_t>(sizeWithoutPadding);
    auto round = [&] {
        tag_.PaddingSize = RoundedPadding(fileLength_, oldTagSize_, n,
                                          std::max<std::uint32_t>(tag_.PaddingBlock, 1));
    };
    if (tag_.PaddingMode == 0)
        return;
    if (tag_.PaddingMode == 2 || n > oldTagSize_) {
        round();
        return;
    }
    tag_.PaddingSize = static_cast<std::uint32_t>(oldTagSize_ - n);
    if (tag_.PaddingLimit >= tag_.PaddingBlock)
        round();
}

TagResult Saver::MeasureV3() {
    const bool unsync = tag_.Unsync();
    const bool crc = tag_.CrcPresent();
    std::uint64_t size = kTagHeaderSize;
    if (crc) {
        tag_.SetExtendedHeader(true);
        size += 4;
    }
    if (tag_.ExtendedHeader())
        size += 10;
    std::vector<std::uint8_t> plain;
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        const FrameHeader h = BuildFrameHeaderV3(frames_, i, unsync);
        size += h.size + frames_.DataSize(i);
        if (!crc)
            continue;
        tag_.ProgressText = "Calculating CRC-32";
        // The version 3 CRC covers each frame as it is before unsynchronisation.
        UpdateCrc32(h.ViewBeforeUnsync(), crc_);
        if (frames_.IsUnsynchronised(i)) {
            plain = frames_.Data(i);
            plain.resize(RemoveUnsyncInPlace(plain));
            UpdateCrc32(plain, crc_);
        } else {
            UpdateCrc32(frames_.Data(i), crc_);
        }
    }
    ChoosePadding(size);
    if (crc)
        crc_ ^= 0xFFFFFFFF;
    if (unsync && tag_.ExtendedHeader()) {
        std::array<std::uint8_t, 8> tail{};
        const auto padding = WritePlain32(tag_.PaddingSize);
        const auto crcBytes = WritePlain32(crc_);
        std::copy(padding.begin(), padding.end(), tail.begin());
        std::copy(crcBytes.begin(), crcBytes.end(), tail.begin() + 4);
        size += UnsyncGrowth(std::span(tail).first(crc ? 8 : 4), std::nullopt);
    }
    newTagSize_ = size + tag_.PaddingSize;
    return kResultOk;
}

TagResult Saver::MeasureV4() {
    const bool crc = tag_.CrcPresent();
    std::uint64_t size = kTagHeaderSize;
    if (crc) {
        tag_.SetExtendedHeader(true);
        size += 6;
    }
    if (tag_.ExtendedHeader())
        size += 6 + (tag_.IsUpdate() ? 1 : 0) + (tag_.HasRestrictions() ? 2 : 0);
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        const FrameHeader h = BuildFrameHeaderV4(frames_, i);
        size += h.size + frames_.DataSize(i);
        if (crc) {
            tag_.ProgressText = "Calculating CRC-32";
            UpdateCrc32(h.View(), crc_);
            UpdateCrc32(frames_.Data(i), crc_);
        }
    }
    ChoosePadding(size);
    size += tag_.PaddingSize;
    if (crc) {
        // The version 4 CRC covers the padding as well.
        std::uint32_t left = tag_.PaddingSize;
        static const std::array<std::uint8_t, kBlockSize> zeros{};
        while (left > 0) {
            const std::uint32_t piece = std::min(left, kBlockSize);
            UpdateCrc32(std::span(zeros).first(piece), crc_);
            left -= piece;
        }
        crc_ ^= 0xFFFFFFFF;
    }
    newTagSize_ = size;
    return kResultOk;
}

FileError Saver::WritePadding(TagByteWriter& writer) {
    static const std::array<std::uint8_t, kBlockSize> zeros{};
    std::uint32_t left = tag_.PaddingSize;
    while (left > 0) {
        const std::uint32_t piece = std::min(left, kBlockSize);
        if (const FileError e = writer.WriteTagBytes(std::span(zeros).first(piece));
            e != FileError::kNone)
            return e;
        tag_.ProgressText = "Writing new tag";
        AddDone(piece);
        left -= piece;
    }
    return writer.Flush();
}

FileError Saver::WriteV3(TagByteWriter& writer) {
    const bool unsync = tag_.Unsync();
    const bool crc = tag_.CrcPresent();
    std::array<std::uint8_t, 32> head{};
    std::size_t n = 0;
    auto put = [&](auto bytes) {
        for (std::uint8_t b : bytes)
            head[n++] = b;
    };
    put(std::array<std::uint8_t, 5>{0x49, 0x44, 0x33, 3, 0});
    put(std::array<std::uint8_t, 1>{static_cast<std::uint8_t>(tag_.HeaderFlags & 0xE0)});
    put(WriteSevenBit(static_cast<std::uint32_t>(newTagSize_ - kTagHeaderSize)));
    if (tag_.ExtendedHeader()) {
        put(WritePlain32(crc ? 10 : 6));
        put(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(crc ? kExtV3Crc : 0), 0});
        const std::size_t tailStart = n;
        put(WritePlain32(tag_.PaddingSize));
        if (crc)
            put(WritePlain32(crc_));
        if (unsync)
            n += UnsyncInPlace(std::span(head).subspan(tailStart), n - tailStart, std::nullopt);
    }
    if (const FileError e = writer.WriteTagBytes(std::span(head).first(n)); e != FileError::kNone)
        return e;
    AddDone(n);
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        const FrameHeader h = BuildFrameHeaderV3(frames_, i, unsync);
        if (const FileError e = writer.WriteTagBytes(h.View()); e != FileError::kNone)
            return e;
        if (const FileError e = writer.WriteTagBytes(frames_.Data(i)); e != FileError::kNone)
            return e;
        tag_.ProgressText = "Writing new tag";
        AddDone(h.size + frames_.DataSize(i));
    }
    return WritePadding(writer);
}

FileError Saver::WriteV4(TagByteWriter& writer) {
    std::array<std::uint8_t, 32> head{};
    std::size_t n = 0;
    auto put = [&](auto bytes) {
        for (std::uint8_t b : bytes)
            head[n++] = b;
    };
    put(std::array<std::uint8_t, 5>{0x49, 0x44, 0x33, 4, 0});
    // No footer is written, so the header must not announce one.
    put(std::array<std::uint8_t, 1>{
        static_cast<std::uint8_t>(tag_.HeaderFlags & 0xF0 & ~kHeaderFooter)});
    put(WriteSevenBit(static_cast<std::uint32_t>(newTagSize_ - kTagHeaderSize)));
    if (tag_.ExtendedHeader()) {
        const bool update = tag_.IsUpdate();
        const bool crc = tag_.CrcPresent();
        const bool restrictions = tag_.HasRestrictions();
        put(WriteSevenBit(6 + (update ? 1 : 0) + (crc ? 6 : 0) + (restrictions ? 2 : 0)));
        put(std::array<std::uint8_t, 2>{
            0x01, static_cast<std::uint8_t>((update ? kExtUpdate : 0) | (crc ? kExtCrc : 0) |
                                            (restrictions ? kExtRestrictions : 0))});
        if (update)
            put(std::array<std::uint8_t, 1>{0x00});
        if (crc) {
            put(std::array<std::uint8_t, 1>{0x05});
            put(WriteCrc35(crc_));
        }
        if (restrictions)
            put(std::array<std::uint8_t, 2>{0x01, tag_.Restrictions});
    }
    if (const FileError e = writer.WriteTagBytes(std::span(head).first(n)); e != FileError::kNone)
        return e;
    AddDone(n);
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        const FrameHeader h = BuildFrameHeaderV4(frames_, i);
        if (const FileError e = writer.WriteTagBytes(h.View()); e != FileError::kNone)
            return e;
        if (const FileError e = writer.WriteTagBytes(frames_.Data(i)); e != FileError::kNone)
            return e;
        tag_.ProgressText = "Writing new tag";
        AddDone(h.size + frames_.DataSize(i));
    }
    return WritePadding(writer);
}

} // namespace

TagResult Tid3v2tag::SaveToFile(const std::string& fileName, std::uint8_t version,
                                std::uint8_t revision, std::int64_t tagOffset) {
    std::uint32_t offset = 0;
    if (tagOffset >= 0)
        offset = static_cast<std::uint32_t>(tagOffset & 0xFFFFFFFF);
    else if (fileName == "=")
        offset = LoadOffset;
    const std::string path = fileName == "=" ? FileName : fileName;

    if (LastResult >= 0x100)
        return kErrorMalformed;
    const FileAttributes attributes = GetFileAttributes(path);
    if (!attributes.exists || attributes.directory)
        return kErrorFileOpen;
    if (attributes.readOnly || attributes.hidden || attributes.system)
        return kErrorFileAttributes;

    try {
        // A symbolic link is followed: the file it leads to is saved.
        SaveSite site;
        if (const FileError e = LocateFile(path, site); e != FileError::kNone)
            return ToTagResult(e);
        if (CrashSafeSave)
            TidyFolderOnce(site.folder);
        TagFile file;
        if (const FileError e = file.Open(site.path, OpenMode::kReadWrite); e != FileError::kNone)
            return ToTagResult(e);
        if (CrashSafeSave) {
            if (const FileError e = CompletePendingSave(file, site); e != FileError::kNone)
                return ToTagResult(e);
        }
        // The tag's frames belong to the file they were loaded from; written into
        // another that took its name, or into one changed since, they would mix
        // one file's tag with another's.
        FileIdentity identity;
        if (const FileError e = file.Identify(identity); e != FileError::kNone)
            return ToTagResult(e);
        if (path == FileName && FileNameIdentity.Known() && !(identity == FileNameIdentity))
            return kErrorFileChanged;
        Saver saver(*this, file, site, offset);
        const TagResult result = saver.WriteTag(version, revision);
        if (result < 0x100) {
            FileName = path;
            FileNameIdentity = saver.Written();
        }
        return result;
    } catch (const std::bad_alloc&) {
        return kErrorIo;
    }
}

} // namespace cadmira::id3v2
