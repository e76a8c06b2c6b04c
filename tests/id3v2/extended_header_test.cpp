/*
 * Renders extended headers for tag versions 3 and 4 and parses them back, with literal bytes as
 * the reference for both directions. Parsing goes through a helper that hands over a first piece
 * whose size depends on the version, then the rest that this piece asked for. Malformed input
 * shows as a false return, while undefined content still parses and adds a warning to the result.
 */
#include "id3v2/extended_header.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;

// Parses the bytes in the loader's two pieces; false when malformed.
bool Parse(std::uint8_t version, const Bytes& bytes, ExtendedHeader& ext, TagResult& result) {
    const std::uint32_t first = ExtendedHeader::FirstPieceSize(version);
    const auto rest = ext.ParseFirstPiece(version, std::span(bytes).first(first), result);
    if (!rest)
        return false;
    // Once the first piece is accepted it must ask for exactly the bytes left, so a new case needs
    // a declared size that agrees with its array.
    EXPECT_EQ(first + *rest, bytes.size());
    return *rest == 0 || ext.ParseSecondPiece(version, std::span(bytes).subspan(first), result);
}

Bytes Rendered(const ExtendedHeader& ext, std::uint8_t version, bool unsync) {
    const HeaderBytes out = ext.Render(version, unsync);
    return Bytes(out.View().begin(), out.View().end());
}

TEST(ExtendedHeader, RendersAndParsesBackTheSameValues) {
    struct Case {
        std::uint8_t version;
        ExtendedHeader ext;
        Bytes bytes;
    };
    // Version 3 stores a size without its own four bytes, so 6 heads ten bytes; version 4 counts
    // them, so 0x0F heads fifteen. The version 4 CRC is spread over five bytes of seven bits:
    // 0x12345678 becomes 01 11 51 2C 78.
    const Case cases[] = {
        {3, {6, 0, 2376, 0, 0}, B({0, 0, 0, 6, 0, 0, 0, 0, 0x09, 0x48})},
        {3,
         {10, kExtCrc, 100, 0xCBF43926, 0},
         B({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 100, 0xCB, 0xF4, 0x39, 0x26})},
        {4,
         {12, kExtCrc, 0, 0xFFFFFFFF, 0},
         B({0, 0, 0, 0x0C, 1, 0x20, 5, 0x0F, 0x7F, 0x7F, 0x7F, 0x7F})},
        {4,
         {15, kExtUpdate | kExtCrc | kExtRestrictions, 0, 0x12345678, 0xA5},
         B({0, 0, 0, 0x0F, 1, 0x70, 0, 5, 0x01, 0x11, 0x51, 0x2C, 0x78, 1, 0xA5})},
        {4, {6, 0, 0, 0, 0}, B({0, 0, 0, 6, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(Rendered(c.ext, c.version, false), c.bytes);
        ExtendedHeader parsed;
        TagResult result = 0;
        ASSERT_TRUE(Parse(c.version, c.bytes, parsed, result));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(parsed.size, c.ext.size);
        EXPECT_EQ(parsed.flags, c.ext.flags);
        EXPECT_EQ(parsed.paddingSize, c.ext.paddingSize);
        EXPECT_EQ(parsed.crc, c.ext.crc);
        EXPECT_EQ(parsed.restrictions, c.ext.restrictions);
    }
}

TEST(ExtendedHeader, Version3UnsyncReachesOnlyPaddingSizeAndCrc) {
    const ExtendedHeader ext{10, kExtCrc, 0x0000FFFF, 0xE0FF0000, 0};
    // The padding size and CRC are treated as one run, 00 00 FF FF E0 FF 00 00: the last FF of the
    // padding size gets its zero because of the CRC's E0. The size field stays 10 although three
    // bytes are added.
    EXPECT_EQ(Rendered(ext, 3, true),
              B({0, 0, 0, 10, 0x80, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0xE0, 0xFF, 0, 0, 0}));
    EXPECT_EQ(Rendered(ext, 4, true), Rendered(ext, 4, false)) << "version 4 headers never are";
}

TEST(ExtendedHeader, MalformedAndUndefined) {
    struct Case {
        std::uint8_t version;
        Bytes bytes;
        bool ok;
        TagResult warnings;
    };
    // Rows that fail leave the result at 0, so only the return value tells of them.
    const Case cases[] = {
        {4, B({0, 0, 0, 5, 1}), false, 0},                         // size below 6
        {4, B({0, 0, 0, 6, 0, 0}), false, 0},                      // no flag byte
        {4, B({0, 0, 0, 0x0B, 1, 0x20, 4, 1, 2, 3, 4}), false, 0}, // CRC data too short
        {4, B({0, 0, 0, 0x08, 1, 0x10, 5, 1}), false, 0},          // flag data cut short
        {4, B({0, 0, 0, 7, 2, 0, 0}), true, kWarnExtendedHeader},
        {4, B({0, 0, 0, 7, 1, 0x81, 0}), true, kWarnExtendedHeader},
        {3, B({0, 0, 0, 6, 0x40, 0, 0, 0, 0, 0}), true, kWarnExtendedHeader},
        {3, B({0, 0, 0, 6, 0, 1, 0, 0, 0, 0}), true, kWarnExtendedHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        ExtendedHeader ext;
        TagResult result = 0;
        EXPECT_EQ(Parse(c.version, c.bytes, ext, result), c.ok);
        EXPECT_EQ(result, c.warnings);
    }
}

} // namespace
} // namespace cadmira::id3v2
