// The new tag of a save, as measured and as written: tag header, extended
// header, each frame's header and data, padding. Every header is rendered by its
// own type, and its size is what rendering gives, so what is measured is what
// is written.

#include "id3v2/crc32.h"
#include "id3v2/extended_header.h"
#include "id3v2/frame_header.h"
#include "id3v2/save/saver.h"
#include "id3v2/tag_header.h"
#include "id3v2/unsync.h"

#include <array>
#include <optional>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// A frame's header as a reader counts it (plain) and as written: in version 3
// with the tag's unsynchronisation, judged against the frame's first data byte.
struct RenderedFrameHeader {
    HeaderBytes plain;
    HeaderBytes written;
};

RenderedFrameHeader RenderFrameHeader(const TFrameIndex& frames, std::uint32_t i,
                                      std::uint8_t version, bool unsync) {
    const TFrameRecord& frame = frames.Record(i);
    // The size of a version 3 frame counts its body as it is before the tag-wide
    // unsynchronisation, which is what a reader counts after undoing it; that
    // holds for encrypted frames too.
    std::uint32_t body = frames.DataSize(i);
    if (version == 3 && unsync && frames.IsUnsynchronised(i))
        body = frames.GetPreUnsyncSize(i);
    RenderedFrameHeader h;
    h.plain = FrameHeader::Of(frame).Render(version, body);
    h.written = h.plain;
    if (version == 3 && unsync) {
        std::optional<std::uint8_t> follower;
        if (!frame.Data.empty())
            follower = frame.Data.front();
        h.written.Unsync(0, follower);
    }
    return h;
}

ExtendedHeader NewExtendedHeader(const Tid3v2tag& tag, std::uint32_t crc) {
    ExtendedHeader ext;
    ext.flags = tag.ExtFlags;
    ext.paddingSize = tag.PaddingSize;
    ext.crc = crc;
    ext.restrictions = tag.Restrictions;
    return ext;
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

const std::array<std::uint8_t, kBlockSize>& ZeroBlock() {
    static const std::array<std::uint8_t, kBlockSize> zeros{};
    return zeros;
}

} // namespace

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

// The CRC covers, frame by frame, header and data: in version 3 as they are
// before unsynchronisation, without the padding; in version 4 as written,
// followed by the padding.
void Saver::Measure() {
    const bool v3 = version_ == 3;
    const bool unsync = v3 && tag_.Unsync();
    const bool crc = tag_.CrcPresent();
    if (crc)
        tag_.SetExtendedHeader(true);
    std::uint64_t size = kTagHeaderSize;
    // The padding is chosen on the extended header before its own unsynchronisation.
    std::size_t extPlain = 0;
    if (tag_.ExtendedHeader()) {
        extPlain = NewExtendedHeader(tag_, 0).Render(version_, false).size;
        size += extPlain;
    }
    std::vector<std::uint8_t> plain;
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        const RenderedFrameHeader h = RenderFrameHeader(frames_, i, version_, unsync);
        size += h.written.size + frames_.DataSize(i);
        if (!crc)
            continue;
        tag_.ProgressText = "Calculating CRC-32";
        UpdateCrc32(h.plain.View(), crc_);
        if (v3 && frames_.IsUnsynchronised(i)) {
            plain = frames_.Data(i);
            plain.resize(RemoveUnsyncInPlace(plain));
            UpdateCrc32(plain, crc_);
        } else {
            UpdateCrc32(frames_.Data(i), crc_);
        }
    }
    ChoosePadding(size);
    if (crc) {
        for (std::uint32_t left = v3 ? 0 : tag_.PaddingSize; left > 0;) {
            const std::uint32_t piece = std::min(left, kBlockSize);
            UpdateCrc32(std::span(ZeroBlock()).first(piece), crc_);
            left -= piece;
        }
        crc_ ^= 0xFFFFFFFF;
    }
    if (tag_.ExtendedHeader())
        size += NewExtendedHeader(tag_, crc_).Render(version_, unsync).size - extPlain;
    newTagSize_ = size + tag_.PaddingSize;
}

FileError Saver::WriteNewTag(TagFile& out) {
    TagByteWriter writer(out);
    const FileError e = WriteNewTag(writer);
    if (e != FileError::kNone)
        writer.Drop();
    return e;
}

FileError Saver::WriteNewTag(TagByteWriter& writer) {
    if (regionGiven_) {
        if (const FileError e = writer.WriteTagBytes(region_); e != FileError::kNone)
            return e;
        AddDone(region_.size());
        return writer.Flush();
    }
    const bool unsync = version_ == 3 && tag_.Unsync();
    HeaderBytes head;
    const TagHeader header{version_, 0, tag_.HeaderFlags,
                           static_cast<std::uint32_t>(newTagSize_ - kTagHeaderSize)};
    head.Put(header.Render());
    if (tag_.ExtendedHeader())
        head.Put(NewExtendedHeader(tag_, crc_).Render(version_, unsync).View());
    if (const FileError e = writer.WriteTagBytes(head.View()); e != FileError::kNone)
        return e;
    AddDone(head.size);
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        const RenderedFrameHeader h = RenderFrameHeader(frames_, i, version_, unsync);
        if (const FileError e = writer.WriteTagBytes(h.written.View()); e != FileError::kNone)
            return e;
        if (const FileError e = writer.WriteTagBytes(frames_.Data(i)); e != FileError::kNone)
            return e;
        tag_.ProgressText = "Writing new tag";
        AddDone(h.written.size + frames_.DataSize(i));
    }
    return WritePadding(writer);
}

FileError Saver::WritePadding(TagByteWriter& writer) {
    std::uint32_t left = tag_.PaddingSize;
    while (left > 0) {
        const std::uint32_t piece = std::min(left, kBlockSize);
        if (const FileError e = writer.WriteTagBytes(std::span(ZeroBlock()).first(piece));
            e != FileError::kNone)
            return e;
        tag_.ProgressText = "Writing new tag";
        AddDone(piece);
        left -= piece;
    }
    return writer.Flush();
}

} // namespace cadmira::id3v2
