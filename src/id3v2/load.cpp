// Loading a tag: the header test, the body readers of versions 3 and 4, and the
// frame list. The body comes through a TagRing; every read from it is bounded
// by the bytes the body has left, so no field can reach past the tag.

#include "id3v2/format.h"
#include "id3v2/save_journal.h"
#include "id3v2/save_site.h"
#include "id3v2/tag.h"
#include "id3v2/tag_file.h"
#include "id3v2/tag_ring.h"

#include <algorithm>
#include <memory>
#include <new>

namespace cadmira::id3v2 {
namespace {

// A file failure part-way through; turned into its result code at the top.
struct FileFailure {
    FileError error;
};

void SetError(TagResult& result, TagResult error) {
    result = static_cast<TagResult>((result & kWarningMask) | error);
}

std::span<const std::uint8_t, 4> Four(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::span<const std::uint8_t, 4>(bytes.data() + at, 4);
}

bool IsPaddingHeader(const std::vector<std::uint8_t>& slot) {
    if (slot.size() >= 4 && std::equal(kPaddingMarker.begin(), kPaddingMarker.end(), slot.begin()))
        return true;
    return std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; });
}

class TagLoader {
public:
    explicit TagLoader(Tid3v2tag& tag) : tag_(tag) {}

    TagResult Load(const std::string& fileName, std::int64_t startOffset) {
        tagOffset_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(startOffset));
        try {
            // Files of 2 GiB or more are refused here, before any offset could wrap.
            if (const FileError e = file_.Open(fileName, OpenMode::kRead); e != FileError::kNone)
                return ToTagResult(e);
            FileIdentity identity;
            Check(file_.Identify(identity));
            if (CompleteInterruptedSave(fileName, identity.inode)) {
                if (const FileError e = file_.Open(fileName, OpenMode::kRead);
                    e != FileError::kNone)
                    return ToTagResult(e);
                Check(file_.Identify(identity));
            }
            Check(file_.Size(fileSize_));
            if (fileSize_ <= tagOffset_)
                return kErrorOffsetOutsideFile;
            Check(file_.Seek(tagOffset_));
            tag_.FileName = fileName;
            tag_.FileNameIdentity = identity;
            return ReadTagHeader();
        } catch (const FileFailure& failure) {
            return ToTagResult(failure.error);
        } catch (const std::bad_alloc&) {
            // Frame data is bounded by the file, but a huge tag may still not fit in
            // memory; that is reported like any other failure, never thrown.
            return kErrorIo;
        }
    }

private:
    // A save of this file that was killed after sealing its journal is completed
    // before anything is read (save_journal.h). True when the file was written.
    static bool CompleteInterruptedSave(const std::string& fileName, std::uint64_t inode) {
        SaveSite site;
        if (LocateFile(fileName, site) != FileError::kNone || !PendingSaveExists(site, inode))
            return false;
        TagFile file;
        // Without the right to write the file (or while another save holds it),
        // the journal waits for an open that can complete it.
        if (file.Open(site.path, OpenMode::kReadWrite) != FileError::kNone)
            return false;
        (void)CompletePendingSave(file, site);
        return true;
    }

    static void Check(FileError e) {
        if (e != FileError::kNone)
            throw FileFailure{e};
    }

    TagResult ReadTagHeader() {
        tag_.Progress = 0;
        tag_.ProgressText = "Loading tag";
        if (fileSize_ - tagOffset_ < kTagHeaderSize)
            return kErrorNoTag;
        header_.resize(kTagHeaderSize);
        Check(file_.Read(header_));
        const bool isHeader =
            std::equal(kTagIdentifier.begin(), kTagIdentifier.end(), header_.begin()) &&
            header_[3] < 0xFF && header_[4] < 0xFF &&
            std::all_of(header_.begin() + 6, header_.end(),
                        [](std::uint8_t b) { return b < 0x80; });
        if (!isHeader)
            return kErrorNoTag;
        tag_.MajorVersion = header_[3];
        tag_.Revision = header_[4];
        tag_.LoadOffset = tagOffset_;
        const bool knownVersion = tag_.MajorVersion == 3 || tag_.MajorVersion == 4;
        if (!knownVersion)
            return kErrorVersion;
        if (tag_.Revision != 0 && !tag_.AcceptRevision)
            return kErrorRevision;
        TagResult result = tag_.Revision != 0 ? kWarnRevision : kResultOk;
        ReadBody(result);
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

    void ReadBody(TagResult& result) {
        const std::uint8_t flags = header_[5];
        const std::uint8_t defined = V3() ? 0xE0 : 0xF0;
        if (flags & ~defined)
            result |= kWarnHeaderFlags;
        tag_.HeaderFlags = flags & defined;
        tag_.TagSize = ReadSevenBit(Four(header_, 6));
        if (std::uint64_t{tag_.TagSize} + tagOffset_ + kTagHeaderSize >
            static_cast<std::uint64_t>(fileSize_)) {
            SetError(result, kErrorTagBeyondFile);
            return;
        }
        // A version 4 body stays as stored: its unsynchronised frames say so themselves.
        ring_ = std::make_unique<TagRing>(file_, tag_.TagSize, V3() && tag_.Unsync());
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
        return V3() ? ReadExtendedHeaderV3(result) : ReadExtendedHeaderV4(result);
    }

    bool ReadExtendedHeaderV3(TagResult& result) {
        if (!TakeExact(scratch_, 10))
            return false;
        tag_.ExtHeaderSize = ReadPlain32(Four(scratch_, 0));
        const bool crc = (scratch_[4] & kExtV3Crc) != 0;
        if ((scratch_[4] & ~kExtV3Crc) != 0 || scratch_[5] != 0)
            result |= kWarnExtendedHeader;
        tag_.SetCrcPresent(crc);
        tag_.PaddingSize = ReadPlain32(Four(scratch_, 6));
        if (crc && tag_.ExtHeaderSize == 10) {
            if (!TakeExact(scratch_, 4))
                return false;
            tag_.Crc32 = ReadPlain32(Four(scratch_, 0));
        }
        return true;
    }

    bool ReadExtendedHeaderV4(TagResult& result) {
        if (!TakeExact(scratch_, 4))
            return false;
        const std::uint32_t size = ReadSevenBit(Four(scratch_, 0));
        tag_.ExtHeaderSize = size;
        if (size < 6)
            return false;
        std::vector<std::uint8_t> ext;
        if (!TakeExact(ext, size - 4))
            return false;
        const std::uint8_t flagBytes = ext[0];
        if (flagBytes == 0)
            return false;
        if (flagBytes > 1)
            result |= kWarnExtendedHeader;
        if (std::size_t{1} + flagBytes > ext.size())
            return false;
        const std::uint8_t f = ext[1];
        if (f & (kExtUndefinedHigh | kExtUndefinedLow))
            result |= kWarnExtendedHeader;
        tag_.SetIsUpdate(f & kExtUpdate);
        tag_.SetCrcPresent(f & kExtCrc);
        tag_.SetHasRestrictions(f & kExtRestrictions);
        // Flag data: per set flag, from the highest, a length byte and that many bytes.
        std::size_t at = std::size_t{1} + flagBytes;
        for (const std::uint8_t bit : {kExtUndefinedHigh, kExtUpdate, kExtCrc, kExtRestrictions}) {
            if (!(f & bit))
                continue;
            if (at >= ext.size())
                return false;
            const std::uint8_t length = ext[at++];
            if (at + length > ext.size())
                return false;
            if (bit == kExtCrc) {
                if (length < 5)
                    return false;
                tag_.Crc32 = ReadCrc35(std::span<const std::uint8_t, 5>(ext.data() + at, 5));
            } else if (bit == kExtRestrictions && length > 0) {
                tag_.Restrictions = ext[at];
            }
            at += length;
        }
        return true;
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
            if (IsPaddingHeader(scratch_)) {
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
            const std::uint32_t i =
                frames.Add(std::string_view(reinterpret_cast<const char*>(scratch_.data()), 4));
            if (i == 0) {
                SetError(result, kErrorFrameId);
                return;
            }
            std::uint32_t size =
                V3() ? ReadPlain32(Four(scratch_, 4)) : ReadSevenBit(Four(scratch_, 4));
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
            const std::uint8_t status = V3() ? StatusV3ToV4(scratch_[8]) : scratch_[8];
            const std::uint8_t format = V3() ? FormatV3ToV4(scratch_[9]) : scratch_[9];
            frames.SetDataFlags(i, 1, status);
            frames.SetDataFlags(i, 2, format);
            frames.SetFlags(i, 1, status);
            frames.SetFlags(i, 2, format);
            if (!ReadExtraBytes(i, size) || frames.ReadData(i, *ring_, size) != size) {
                Check(ring_->Error());
                frames.Data(i).clear();
                SetError(result, kErrorMalformed);
                return;
            }
        }
    }

    // The values between the frame header and the data, in the version's order;
    // each is taken out of the frame size, which must hold it.
    bool ReadExtraBytes(std::uint32_t i, std::uint32_t& size) {
        TFrameIndex& frames = tag_.Frames;
        auto take = [&](std::uint32_t n) {
            if (size < n || !TakeExact(scratch_, n))
                return false;
            size -= n;
            return true;
        };
        if (V3()) {
            if (frames.Compression(i)) {
                if (!take(4))
                    return false;
                frames.SetDataLength(i, ReadPlain32(Four(scratch_, 0)));
            }
            if (frames.Encryption(i)) {
                if (!take(1))
                    return false;
                frames.SetEncryptionMethod(i, scratch_[0]);
            }
            if (frames.Grouping(i)) {
                if (!take(1))
                    return false;
                frames.SetGroupId(i, scratch_[0]);
            }
            return true;
        }
        if (frames.Grouping(i)) {
            if (!take(1))
                return false;
            frames.SetGroupId(i, scratch_[0]);
        }
        if (frames.Encryption(i)) {
            if (!take(1))
                return false;
            frames.SetEncryptionMethod(i, scratch_[0]);
        }
        if (frames.DataLengthIndicator(i)) {
            if (!take(4))
                return false;
            frames.SetDataLength(i, ReadSevenBit(Four(scratch_, 0)));
        }
        return true;
    }

    Tid3v2tag& tag_;
    TagFile file_;
    std::unique_ptr<TagRing> ring_;
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> scratch_;
    std::uint32_t tagOffset_ = 0;
    std::int64_t fileSize_ = 0;
};

} // namespace

TagResult Tid3v2tag::LoadFromFile(const std::string& fileName, std::int64_t startOffset) {
    inflatedByText_ = 0;
    TagLoader loader(*this);
    return loader.Load(fileName, startOffset);
}

} // namespace cadmira::id3v2
