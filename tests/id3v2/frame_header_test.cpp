/*
 * Parses frame headers of versions 3 and 4 and renders them back to the same bytes. The helper
 * reads the fixed part first, because its format flags decide which extra fields follow, then
 * takes those in the order ExtraFields gives for the version. Both versions end in one set of
 * in-memory format flags, so the tests can compare them directly.
 */
#include "id3v2/frame_header.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;
using testing::Str;

// Parses a header and its extra bytes as the loader does; size ends as the data's.
FrameHeader Parse(std::uint8_t version, const Bytes& bytes, std::uint32_t& dataSize) {
    FrameHeader h = FrameHeader::Parse(
        version, std::span<const std::uint8_t, kFrameHeaderSize>(bytes.data(), kFrameHeaderSize));
    std::size_t at = kFrameHeaderSize;
    dataSize = h.size;
    for (const ExtraField& field : FrameHeader::ExtraFields(version)) {
        if (!(h.format & field.flag))
            continue;
        h.ParseExtra(version, field, std::span(bytes).subspan(at, field.Width()));
        at += field.Width();
        // The stored size counts the extra bytes: 14 with a four-byte length field leaves 10 bytes
        // of data.
        dataSize -= field.Width();
    }
    EXPECT_EQ(at, bytes.size());
    return h;
}

TEST(FrameHeader, SizeEncodingAndFlagLayoutDifferByVersion) {
    std::uint32_t dataSize = 0;
    const Bytes tbpm = Str("TBPM") + B({0, 0, 1, 0, 0xE0, 0});
    // The same size bytes, 00 00 01 00, are a plain 256 in version 3, but seven bits per byte make
    // them 128 in version 4.
    EXPECT_EQ(Parse(3, tbpm, dataSize).size, 256u);
    EXPECT_EQ(Parse(3, tbpm, dataSize).status, 0x70) << "version 3 status moves one bit right";
    EXPECT_EQ(Parse(4, tbpm, dataSize).size, 128u);
    EXPECT_EQ(Parse(4, tbpm, dataSize).status, 0xE0);
    const Bytes compressed = Str("TIT2") + B({0, 0, 0, 14, 0, 0x80, 0, 0, 0, 40});
    const FrameHeader h = Parse(3, compressed, dataSize);
    // The single version 3 compression bit sets both flags, since the data length comes with it.
    EXPECT_EQ(h.format, kFormatCompression | kFormatDataLength);
    EXPECT_EQ(h.dataLength, 40u);
    EXPECT_EQ(dataSize, 10u);
}

// Extra bytes keep one order per version, reading and writing alike.
TEST(FrameHeader, ExtraBytesRoundTripInTheirVersionsOrder) {
    struct Case {
        std::uint8_t version;
        Bytes bytes; // header and extra bytes for 14 bytes of data
    };
    // Version 3 stores length, encryption method, group; version 4 stores group, method, length.
    // Six extra bytes and 14 of data give the size 20.
    const Case cases[] = {
        {3, Str("APIC") + B({0, 0, 0, 20, 0xE0, 0xE0, 0, 0, 0x01, 0x00, 0x81, 0x42})},
        {4, Str("APIC") + B({0, 0, 0, 20, 0x70, 0x4D, 0x42, 0x81, 0, 0, 0x02, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::uint32_t dataSize = 0;
        const FrameHeader h = Parse(c.version, c.bytes, dataSize);
        EXPECT_EQ(dataSize, 14u);
        EXPECT_EQ(h.format, 0x4D);
        EXPECT_EQ(h.groupId, 0x42);
        EXPECT_EQ(h.encryptionMethod, 0x81);
        EXPECT_EQ(h.dataLength, 256u);
        const HeaderBytes out = h.Render(c.version, dataSize);
        EXPECT_EQ(Bytes(out.View().begin(), out.View().end()), c.bytes);
    }
}

TEST(FrameHeader, PaddingSlots) {
    EXPECT_TRUE(FrameHeader::IsPaddingSlot(Bytes(10, 0)));
    EXPECT_TRUE(FrameHeader::IsPaddingSlot(Bytes(3, 0)));
    // The four characters MP3e suffice whatever follows them; the three in the next check do not.
    EXPECT_TRUE(FrameHeader::IsPaddingSlot(Str("MP3e") + B({1, 2, 3})));
    EXPECT_FALSE(FrameHeader::IsPaddingSlot(Str("MP3")));
    EXPECT_FALSE(FrameHeader::IsPaddingSlot(Bytes(9, 0) + B({1})));
}

} // namespace
} // namespace cadmira::id3v2
