/*
 * Reads and writes a tag's extended header, moving version 3's CRC bit into the version 4 flag
 * layout on reading and back on writing. ParseFirstPiece must run first: it returns how many bytes
 * ParseSecondPiece needs, and its size check is what lets the second call index its first two
 * bytes. Any version other than 3 takes the version 4 path. Render works from the flags and values
 * and derives the size field afresh, ignoring the stored size.
 */
#include "id3v2/extended_header.h"

namespace cadmira::id3v2 {

namespace {

constexpr std::uint8_t kExtDefined = kExtUpdate | kExtCrc | kExtRestrictions;

// The span must reach at least to at + 4; a shorter one is undefined behaviour.
std::span<const std::uint8_t, 4> Four(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes.subspan(at).first<4>();
}

void SetFlag(std::uint8_t& flags, std::uint8_t bit, bool on) {
    flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
}

} // namespace

std::optional<std::uint32_t> ExtendedHeader::ParseFirstPiece(std::uint8_t version,
                                                             std::span<const std::uint8_t> bytes,
                                                             TagResult& result) {
    if (version == 3) {
        size = ReadPlain32(Four(bytes, 0));
        const bool hasCrc = (bytes[4] & kExtV3Crc) != 0;
        if ((bytes[4] & ~kExtV3Crc) != 0 || bytes[5] != 0)
            result |= kWarnExtendedHeader;
        SetFlag(flags, kExtCrc, hasCrc);
        paddingSize = ReadPlain32(Four(bytes, 6));
        // The CRC is read only where the size field makes room for it.
        return hasCrc && size == 10 ? 4u : 0u;
    }
    size = ReadSevenBit(Four(bytes, 0));
    // The size counts its own four bytes, so the minimum of 6 leaves two: the flag count and one
    // flag byte. The check also keeps size - 4 from wrapping.
    if (size < 6)
        return std::nullopt;
    return size - 4;
}

bool ExtendedHeader::ParseSecondPiece(std::uint8_t version, std::span<const std::uint8_t> bytes,
                                      TagResult& result) {
    if (version == 3) {
        // An empty piece is normal here and leaves crc as it was.
        if (bytes.size() == 4)
            crc = ReadPlain32(Four(bytes, 0));
        return true;
    }
    const std::uint8_t flagBytes = bytes[0];
    if (flagBytes == 0)
        return false;
    if (flagBytes > 1)
        result |= kWarnExtendedHeader;
    if (std::size_t{1} + flagBytes > bytes.size())
        return false;
    const std::uint8_t f = bytes[1];
    // The low undefined bits rank below the restrictions, so data of theirs would come last and
    // can stay unread.
    if (f & (kExtUndefinedHigh | kExtUndefinedLow))
        result |= kWarnExtendedHeader;
    flags = static_cast<std::uint8_t>((flags & ~kExtDefined) | (f & kExtDefined));
    // Flag data: per set flag, from the highest, a length byte and that many bytes.
    std::size_t at = std::size_t{1} + flagBytes;
    // With only the CRC flag, a header of size 12 leaves 8 bytes here: 01 20 05 and five of CRC.
    // Then at starts at 2, the length byte moves it to 3, and 3 + 5 just fits.
    for (const std::uint8_t bit : {kExtUndefinedHigh, kExtUpdate, kExtCrc, kExtRestrictions}) {
        if (!(f & bit))
            continue;
        if (at >= bytes.size())
            return false;
        const std::uint8_t length = bytes[at++];
        if (at + length > bytes.size())
            return false;
        if (bit == kExtCrc) {
            // Longer data is accepted: the first five bytes count and the rest is stepped over.
            if (length < 5)
                return false;
            crc = ReadCrc35(bytes.subspan(at).first<5>());
        } else if (bit == kExtRestrictions && length > 0) {
            restrictions = bytes[at];
        }
        at += length;
    }
    return true;
}

HeaderBytes ExtendedHeader::Render(std::uint8_t version, bool unsync) const {
    HeaderBytes out;
    const bool hasCrc = (flags & kExtCrc) != 0;
    if (version == 3) {
        out.Put(WritePlain32(hasCrc ? 10 : 6));
        out.Put(static_cast<std::uint8_t>(hasCrc ? kExtV3Crc : 0));
        out.Put(0x00);
        const std::size_t tail = out.size;
        out.Put(WritePlain32(paddingSize));
        if (hasCrc)
            out.Put(WritePlain32(crc));
        // The six bytes before tail hold only 00, 06, 0A or 80, so none of them needs
        // unsynchronising. The size field keeps the count from before.
        if (unsync)
            out.Unsync(tail, std::nullopt);
        return out;
    }
    const bool update = (flags & kExtUpdate) != 0;
    const bool hasRestrictions = (flags & kExtRestrictions) != 0;
    // A CRC alone gives 12, all three flags give 15. The data below must follow the order in which
    // ParseSecondPiece walks the flags.
    out.Put(WriteSevenBit(6 + (update ? 1 : 0) + (hasCrc ? 6 : 0) + (hasRestrictions ? 2 : 0)));
    out.Put(0x01);
    out.Put(static_cast<std::uint8_t>(flags & kExtDefined));
    if (update)
        out.Put(0x00);
    if (hasCrc) {
        out.Put(0x05);
        out.Put(WriteCrc35(crc));
    }
    if (hasRestrictions) {
        out.Put(0x01);
        out.Put(restrictions);
    }
    return out;
}

} // namespace cadmira::id3v2
