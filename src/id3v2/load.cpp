// Loading a tag (LoadTag, behind Tid3v2tag::LoadFromFile and LoadFromMemory): the
// procedure that reads the tag header, the extended header and the frames of
// versions 3 and 4 in turn. What each structure looks like is its own type's
// business (tag_header.h, extended_header.h, frame_header.h).
// The body comes through a TagRing; every read from it is bounded by the bytes
// the body has left, so no field can reach past the tag.

#include "id3v2/load.h"
#include "id3v2/byte_source.h"
#include "id3v2/extended_header.h"
#include "id3v2/format.h"
#include "id3v2/frame_header.h"
#include "id3v2/save/journal_recovery.h"
#include "id3v2/save/replacement_file.h"
#include "id3v2/save/site.h"
#include "id3v2/tag.h"
#include "id3v2/tag_file.h"
#include "id3v2/tag_header.h"
#include "id3v2/tag_ring.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace cadmira::id3v2 {
namespace {

// A file failure part-way through; turned into its result code at the top.
struct FileFailure {
    FileError error;
};

void SetError(TagResult& result, TagResult error) {
    result = static_cast<TagResult>((result & kWarningMask) | error);
}

class TagLoader {
public:
    explicit TagLoader(Tid3v2tag& tag) : tag_(tag) {}

    TagResult LoadFile(const std::string& fileName, std::int64_t startOffset) {
        return Guarded([&] {
            TagFile file;
            // Files of 2 GiB or more are refused here, before any offset could wrap.
            if (const FileError e = file.Open(fileName, OpenMode::kRead); e != FileError::kNone)
                return ToTagResult(e);
            FileIdentity identity;
            Check(file.Identify(identity));
            TagResult warning = 0;
            if (TidyAfterInterruptedSave(fileName, identity, warning)) {
                if (const FileError e = file.Open(fileName, OpenMode::kRead); e != FileError::kNone)
                    return ToTagResult(e);
                Check(file.Identify(identity));
            }
            FileSource source(file);
            return static_cast<TagResult>(Load(source, startOffset, fileName, identity) | warning);
        });
    }

    TagResult LoadMemory(std::span<const std::uint8_t> bytes, std::int64_t startOffset) {
        return Guarded([&] {
            MemorySource source(bytes);
            return Load(source, startOffset, std::string(), FileIdentity{});
        });
    }

private:
    template <typename Run> static TagResult Guarded(Run run) {
        try {
            return run();
        } catch (const FileFailure& failure) {
            return ToTagResult(failure.error);
        } catch (const std::bad_alloc&) {
            // Frame data is bounded by the file, but a huge tag may still not fit in
            // memory; that is reported like any other failure, never thrown.
            return kErrorIo;
        }
    }

    // What a save of this file that was cut short left is dealt with before
    // anything is read: its journal (save/journal_recovery.h), which may put the old
    // bytes back, and its new version beside the file. Both need the lock a save
    // takes; while another save holds it, they wait for a later open. True when
    // the file may have been written.
    static bool TidyAfterInterruptedSave(const std::string& fileName, const FileIdentity& identity,
                                         TagResult& warning) {
        SaveSite site;
        if (LocateFile(fileName, site) != FileError::kNone)
            return false;
        const bool journal = InterruptedSaveMayExist(identity);
        if (!journal && !ReplacementLeftoverExists(site, identity))
            return false;
        TagFile file;
        // Without the right to write the file, a journal waits for an open that can
        // put it back; the lock alone is enough to remove a leftover.
        const OpenMode mode = journal ? OpenMode::kReadWrite : OpenMode::kRead;
        FileIdentity opened;
        if (file.Open(site.path, mode) != FileError::kNone ||
            file.Identify(opened) != FileError::kNone || !opened.SameFile(identity) ||
            (mode == OpenMode::kRead && !file.TryLock()))
            return false;
        RemoveReplacementLeftover(site, identity);
        if (!journal)
            return false;
        Recovery recovery = Recovery::kNone;
        (void)RecoverInterruptedSave(file, recovery);
        if (recovery == Recovery::kSetAside)
            warning = kWarnJournalSetAside;
        return recovery == Recovery::kRolledBack;
    }

    static void Check(FileError e) {
        if (e != FileError::kNone)
            throw FileFailure{e};
    }

    TagResult Load(ByteSource& source, std::int64_t startOffset, const std::string& fileName,
                   const FileIdentity& identity) {
        tagOffset_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(startOffset));
        Check(source.Size(fileSize_));
        if (fileSize_ <= tagOffset_)
            return kErrorOffsetOutsideFile;
        tag_.FileName = fileName;
        tag_.FileNameIdentity = identity;
        const TagResult result = ReadTagHeader(source);
        ring_.reset(); // it reads from the source, which ends with this load
        return result;
    }

    TagResult ReadTagHeader(ByteSource& source) {
        tag_.Progress = 0;
        tag_.ProgressText = "Loading tag";
        if (fileSize_ - tagOffset_ < kTagHeaderSize)
            return kErrorNoTag;
        std::array<std::uint8_t, kTagHeaderSize> bytes{};
        Check(source.ReadAt(tagOffset_, bytes));
        const std::optional<TagHeader> header = TagHeader::Parse(bytes);
        if (!header)
            return kErrorNoTag;
        tag_.MajorVersion = header->version;
        tag_.Revision = header->revision;
        tag_.LoadOffset = tagOffset_;
        const bool knownVersion = tag_.MajorVersion == 3 || tag_.MajorVersion == 4;
        if (!knownVersion)
            return kErrorVersion;
        if (tag_.Revision != 0 && !tag_.AcceptRevision)
            return kErrorRevision;
        TagResult result = tag_.Revision != 0 ? kWarnRevision : kResultOk;
        ReadBody(source, *header, result);
        tag_.LastResult = result;
        tag_.Progress = 100;
        tag_.ProgressText = "Load Complete";
        return result;
    }

    [[nodiscard]] bool V3() const { return tag_.MajorVersion == 3; }

    // Takes exactly n further body bytes into dest (cleared first); false when
    // the body has fewer.
    bool TakeExact(std::vector<std::uint8_t>& dest, std::uint32_t n) {
        dest.clear();
        if (n > ring_->BytesLeft())
            return false;
        const std::uint32_t got = ring_->Take(dest, n);
        Check(ring_->Error());
        return got == n;
    }

    void ReadBody(ByteSource& source, const TagHeader& header, TagResult& result) {
        const std::uint8_t defined = TagHeader::DefinedFlags(tag_.MajorVersion);
        if (header.flags & ~defined)
            result |= kWarnHeaderFlags;
        tag_.HeaderFlags = header.flags & defined;
        tag_.TagSize = header.bodySize;
        if (std::uint64_t{tag_.TagSize} + tagOffset_ + kTagHeaderSize >
            static_cast<std::uint64_t>(fileSize_)) {
            SetError(result, kErrorTagBeyondFile);
            return;
        }
        // A version 4 body stays as stored: its unsynchronised frames say so themselves.
        ring_ = std::make_unique<TagRing>(source, std::int64_t{tagOffset_} + kTagHeaderSize,
                                          tag_.TagSize, V3() && tag_.Unsync());
        ring_->TrackProgress(&tag_.Progress);
        Check(ring_->FirstFill());

        if (!ReadExtendedHeader(result)) {
            SetError(result, kErrorMalformed);
            return;
        }
        tag_.Frames.Clear();
        ReadFrames(result);
    }

    bool ReadExtendedHeader(TagResult& result) {
        const bool present = tag_.ExtendedHeader() && tag_.TagSize > (V3() ? 10u : 6u);
        tag_.Restrictions = 0;
        tag_.Crc32 = 0;
        tag_.PaddingSize = 0;
        if (!present) {
            tag_.ExtHeaderSize = 0;
            tag_.SetCrcPresent(false);
            if (!V3()) {
                tag_.SetIsUpdate(false);
                tag_.SetHasRestrictions(false);
            }
            return true;
        }
        ExtendedHeader ext{tag_.ExtHeaderSize, tag_.ExtFlags, 0, 0, 0};
        const bool read = ReadExtendedHeader(ext, result);
        // What was read before a fault stays, as the tag's values of the load.
        tag_.ExtHeaderSize = ext.size;
        tag_.ExtFlags = ext.flags;
        tag_.PaddingSize = ext.paddingSize;
        tag_.Crc32 = ext.crc;
        tag_.Restrictions = ext.restrictions;
        return read;
    }

    bool ReadExtendedHeader(ExtendedHeader& ext, TagResult& result) {
        const std::uint8_t version = tag_.MajorVersion;
        if (!TakeExact(scratch_, ExtendedHeader::FirstPieceSize(version)))
            return false;
        const std::optional<std::uint32_t> rest = ext.ParseFirstPiece(version, scratch_, result);
        if (!rest)
            return false;
        if (*rest == 0)
            return true;
        if (!TakeExact(scratch_, *rest))
            return false;
        return ext.ParseSecondPiece(version, scratch_, result);
    }

    void ReadFrames(TagResult& result) {
        TFrameIndex& frames = tag_.Frames;
        while (ring_->BytesLeft() > 0) {
            scratch_.clear();
            ring_->Take(scratch_, std::min<std::uint32_t>(kFrameHeaderSize, ring_->BytesLeft()));
            Check(ring_->Error());
            ring_->UpdateProgress();
            if (scratch_.empty())
                break; // restored body shorter than counted: it ended after the last frame
            if (FrameHeader::IsPaddingSlot(scratch_)) {
                if (ring_->BytesLeft() > 0) {
                    const std::uint32_t measured =
                        static_cast<std::uint32_t>(scratch_.size()) + ring_->BytesLeft();
                    if (V3() && tag_.PaddingSize != 0) {
                        if (measured != tag_.PaddingSize)
                            result |= kWarnPadding;
                    } else {
                        tag_.PaddingSize = measured;
                    }
                } else {
                    tag_.PaddingSize = static_cast<std::uint32_t>(scratch_.size());
                }
                return;
            }
            if (ring_->BytesLeft() == 0 || scratch_.size() < kFrameHeaderSize) {
                // The body ends inside a frame header; with a declared padding
                // size that is just where the frame list stops.
                if (tag_.PaddingSize == 0)
                    SetError(result, kErrorMalformed);
                return;
            }
            FrameHeader header = FrameHeader::Parse(
                tag_.MajorVersion,
                std::span<const std::uint8_t, kFrameHeaderSize>(scratch_.data(), kFrameHeaderSize));
            const std::uint32_t i =
                frames.Add(std::string_view(header.id.data(), header.id.size()));
            if (i == 0) {
                SetError(result, kErrorFrameId);
                return;
            }
            std::uint32_t size = header.size;
            if (size > ring_->BytesLeft()) {
                SetError(result, kErrorMalformed);
                return;
            }
            if (V3()) {
                const std::uint64_t frameStart =
                    std::uint64_t{kTagHeaderSize} + ring_->BytesReadFromFile() - ring_->Available();
                if (frameStart + size > kMaxFrameEnd) {
                    SetError(result, kErrorMalformed);
                    return;
                }
            }
            frames.SetDataFlags(i, 1, header.status);
            frames.SetDataFlags(i, 2, header.format);
            frames.SetFlags(i, 1, header.status);
            frames.SetFlags(i, 2, header.format);
            const bool extraRead = ReadExtraBytes(header, size);
            TFrameRecord& frame = frames.Record(i);
            frame.DataLength = header.dataLength;
            frame.EncryptionMethod = header.encryptionMethod;
            frame.GroupId = header.groupId;
            if (!extraRead || frames.ReadData(i, *ring_, size) != size) {
                Check(ring_->Error());
                frames.Data(i).clear();
                SetError(result, kErrorMalformed);
                return;
            }
        }
    }

    // The values between the frame header and the data, in the version's order;
    // each is taken out of the frame size, which must hold it.
    bool ReadExtraBytes(FrameHeader& header, std::uint32_t& size) {
        for (const ExtraField& field : FrameHeader::ExtraFields(tag_.MajorVersion)) {
            if (!(header.format & field.flag))
                continue;
            const std::uint32_t width = field.Width();
            if (size < width || !TakeExact(scratch_, width))
                return false;
            size -= width;
            header.ParseExtra(tag_.MajorVersion, field, scratch_);
        }
        return true;
    }

    Tid3v2tag& tag_;
    std::unique_ptr<TagRing> ring_;
    std::vector<std::uint8_t> scratch_;
    std::uint32_t tagOffset_ = 0;
    std::int64_t fileSize_ = 0;
};

} // namespace

TagResult LoadTag(Tid3v2tag& tag, const std::string& fileName, std::int64_t startOffset) {
    TagLoader loader(tag);
    return loader.LoadFile(fileName, startOffset);
}

TagResult LoadTag(Tid3v2tag& tag, std::span<const std::uint8_t> bytes, std::int64_t startOffset) {
    TagLoader loader(tag);
    return loader.LoadMemory(bytes, startOffset);
}

} // namespace cadmira::id3v2
