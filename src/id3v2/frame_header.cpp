/*
 * Converts between the stored bytes of a frame header and the fields of FrameHeader, with flags
 * held in the version 4 layout throughout. On reading, Parse takes the fixed part, then ParseExtra
 * is called for each entry of ExtraFields whose flag is set in format. On writing, Of copies a
 * frame's values and Render lays them out, walking the same tables so that both directions agree
 * on the order.
 */
#include "id3v2/frame_header.h"

#include "id3v2/frame_index.h"

#include <algorithm>

namespace cadmira::id3v2 {

namespace {

using Kind = ExtraField::Kind;

// In the order of the format-flag bits of each version, from the highest.
constexpr std::array<ExtraField, 3> kExtraV3{{{Kind::kDataLength, kFormatCompression},
                                              {Kind::kEncryptionMethod, kFormatEncryption},
                                              {Kind::kGroupId, kFormatGrouping}}};
// Here the data length has a flag of its own, whereas version 3 ties it to compression.
constexpr std::array<ExtraField, 3> kExtraV4{{{Kind::kGroupId, kFormatGrouping},
                                              {Kind::kEncryptionMethod, kFormatEncryption},
                                              {Kind::kDataLength, kFormatDataLength}}};

} // namespace

bool FrameHeader::IsPaddingSlot(std::span<const std::uint8_t> slot) {
    // The size test comes first because a slot of under four bytes cannot hold the marker and must
    // not be read that far.
    if (slot.size() >= kPaddingMarker.size() &&
        std::equal(kPaddingMarker.begin(), kPaddingMarker.end(), slot.begin()))
        return true;
    // An empty slot also counts as padding, since all_of is true for an empty range.
    return std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; });
}

FrameHeader FrameHeader::Parse(std::uint8_t version,
                               std::span<const std::uint8_t, kFrameHeaderSize> bytes) {
    FrameHeader header;
    std::copy_n(bytes.begin(), 4, header.id.begin());
    const auto size = bytes.subspan<4, 4>();
    // The same bytes differ by version: 00 00 02 01 is 513 in version 3 but 257 in version 4.
    header.size = version == 3 ? ReadPlain32(size) : ReadSevenBit(size);
    header.status = version == 3 ? StatusV3ToV4(bytes[8]) : bytes[8];
    header.format = version == 3 ? FormatV3ToV4(bytes[9]) : bytes[9];
    return header;
}

std::span<const ExtraField> FrameHeader::ExtraFields(std::uint8_t version) {
    return version == 3 ? std::span<const ExtraField>(kExtraV3)
                        : std::span<const ExtraField>(kExtraV4);
}

// Expects at least field.Width() bytes; the length is not tested here.
void FrameHeader::ParseExtra(std::uint8_t version, const ExtraField& field,
                             std::span<const std::uint8_t> bytes) {
    switch (field.kind) {
    case Kind::kDataLength: {
        const auto four = bytes.first<4>();
        dataLength = version == 3 ? ReadPlain32(four) : ReadSevenBit(four);
        break;
    }
    case Kind::kEncryptionMethod:
        encryptionMethod = bytes[0];
        break;
    case Kind::kGroupId:
        groupId = bytes[0];
        break;
    }
}

// Takes Flags, not DataFlags, so Data must already be in the state that Flags describe. The size
// stays 0 because Render computes its own.
FrameHeader FrameHeader::Of(const TFrameRecord& frame) {
    FrameHeader header;
    header.id = frame.ID;
    header.status = frame.Flags[0];
    header.format = frame.Flags[1];
    header.dataLength = frame.DataLength;
    header.encryptionMethod = frame.EncryptionMethod;
    header.groupId = frame.GroupId;
    return header;
}

HeaderBytes FrameHeader::Render(std::uint8_t version, std::uint32_t bodySize) const {
    // The extra bytes are built first because the size field, which is written before them, has to
    // count them.
    HeaderBytes extra;
    for (const ExtraField& field : ExtraFields(version)) {
        if (!(format & field.flag))
            continue;
        switch (field.kind) {
        case Kind::kDataLength:
            extra.Put(version == 3 ? WritePlain32(dataLength) : WriteSevenBit(dataLength));
            break;
        case Kind::kEncryptionMethod:
            extra.Put(encryptionMethod);
            break;
        case Kind::kGroupId:
            extra.Put(groupId);
            break;
        }
    }
    HeaderBytes out;
    for (const char c : id)
        out.Put(static_cast<std::uint8_t>(c));
    // A version 4 frame with a group and a data length adds 1 + 4 bytes, so a body of 100 gives
    // 105. In version 4 the sum must not exceed 0x0FFFFFFF, or WriteSevenBit drops its high bits.
    const auto frameSize = static_cast<std::uint32_t>(bodySize + extra.size);
    out.Put(version == 3 ? WritePlain32(frameSize) : WriteSevenBit(frameSize));
    out.Put(version == 3 ? StatusV4ToV3(status) : status);
    // Version 3 has no bits for unsynchronisation and the data length indicator, so both are
    // dropped here.
    out.Put(version == 3 ? FormatV4ToV3(format) : format);
    out.Put(extra.View());
    return out;
}

} // namespace cadmira::id3v2
