/*
 * Checks TagHeader in both directions: Parse turns ten raw bytes into a header or nothing, and
 * Render turns a header back into ten bytes that Parse accepts.
 */
#include "id3v2/tag_header.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;

// The span has a fixed length of ten, so a shorter vector would be read past its end.
std::optional<TagHeader> ParseBytes(const Bytes& bytes) {
    return TagHeader::Parse(std::span<const std::uint8_t, kTagHeaderSize>(bytes.data(), 10));
}

TEST(TagHeader, ParsesOnlyWhatCanBeAHeader) {
    const auto header = ParseBytes(B({0x49, 0x44, 0x33, 3, 0, 0xC0, 0, 0, 2, 1}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 3);
    EXPECT_EQ(header->flags, 0xC0);
    // Size bytes carry seven bits each: 2 * 128 + 1 = 257.
    EXPECT_EQ(header->bodySize, 257u);
    EXPECT_EQ(ParseBytes(B({0x49, 0x44, 0x33, 2, 1, 0, 0, 0, 0, 0}))->revision, 1)
        << "any version is a header; the loader decides which it reads";
    // In turn: a size byte with its top bit set, version 0xFF, revision 0xFF and a wrong third
    // letter.
    for (const Bytes& bad : {B({0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 2, 0x81}),
                             B({0x49, 0x44, 0x33, 0xFF, 0, 0, 0, 0, 0, 0}),
                             B({0x49, 0x44, 0x33, 3, 0xFF, 0, 0, 0, 0, 0}),
                             B({0x49, 0x44, 0x34, 3, 0, 0, 0, 0, 0, 0})})
        EXPECT_FALSE(ParseBytes(bad)) << ::testing::PrintToString(bad);
}

TEST(TagHeader, RendersOnlyTheFlagsItsVersionDefinesAndNeverAFooter) {
    struct Case {
        std::uint8_t version;
        std::uint8_t flags;
        std::uint8_t written;
    };
    for (const Case c :
         {Case{3, 0xFF, 0xE0}, Case{4, 0xFF, 0xE0}, Case{4, 0x50, 0x40}, Case{3, 0x20, 0x20}}) {
        // 0x0FFFFFFF is the largest 28-bit size, four bytes of 0x7F. Flags 0x50 become 0x40
        // because the footer bit 0x10 is dropped.
        const TagHeader header{c.version, 0, c.flags, 0x0FFFFFFF};
        const auto bytes = header.Render();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
                  B({0x49, 0x44, 0x33, c.version, 0, c.written, 0x7F, 0x7F, 0x7F, 0x7F}));
        EXPECT_EQ(TagHeader::Parse(bytes)->bodySize, 0x0FFFFFFFu);
    }
}

} // namespace
} // namespace cadmira::id3v2
