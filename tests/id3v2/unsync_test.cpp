/*
 * Checks unsynchronisation in both directions on byte vectors. UnsyncGrowth predicts how many
 * zeros inserting will add, and UnsyncInPlace must then add that many in a buffer that already has
 * room. Removal is run by RemoveUnsyncInPlace on a flat buffer and by RemoveUnsyncInRing on a
 * ring, and the two must agree.
 */
#include "id3v2/unsync.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <optional>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;

TEST(HeaderUnsync, InsertsAfterFFBeforeZeroOrHighBytes) {
    struct Case {
        Bytes in;
        std::optional<std::uint8_t> follower;
        Bytes out;
    };
    // The follower is the byte that comes after the buffer: 0x01 0xFF grows by one before 0x00 but
    // stays as it is before 0x41 or with no follower.
    const Case cases[] = {
        {B({0xFF, 0xE0}), std::nullopt, B({0xFF, 0x00, 0xE0})},
        {B({0xFF, 0xFF, 0xE0}), std::nullopt, B({0xFF, 0x00, 0xFF, 0x00, 0xE0})},
        {B({0xFF, 0x05}), std::nullopt, B({0xFF, 0x05})},
        {B({0x01, 0xFF}), std::nullopt, B({0x01, 0xFF})},
        {B({0x01, 0xFF}), 0x00, B({0x01, 0xFF, 0x00})},
        {B({0x01, 0xFF}), 0x41, B({0x01, 0xFF})},
        {B({0xFF, 0x00, 0xFF}), 0xF0, B({0xFF, 0x00, 0x00, 0xFF, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(UnsyncGrowth(c.in, c.follower), c.out.size() - c.in.size());
        Bytes buffer = c.in;
        // Each byte can bring at most one inserted zero, so twice the input is room enough.
        buffer.resize(c.in.size() * 2);
        const std::size_t grown = UnsyncInPlace(buffer, c.in.size(), c.follower);
        buffer.resize(c.in.size() + grown);
        EXPECT_EQ(buffer, c.out);
    }
}

// The loader restores a version 3 body in its ring, where a stretch may wrap
// around the ring's end; the result is what one pass over the bytes gives.
TEST(RingUnsync, EqualsOnePassWhereverTheStretchLies) {
    const Bytes stored = B({0x41, 0xFF, 0x00, 0xE0, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x05, 0xFF, 0x00,
                            0xFF, 0x00, 0xE0, 0xFF, 0x00});
    Bytes reference = stored;
    reference.resize(RemoveUnsyncInPlace(reference));
    ASSERT_EQ(reference,
              B({0x41, 0xFF, 0xE0, 0xFF, 0x00, 0xFF, 0x00, 0x05, 0xFF, 0xFF, 0xE0, 0xFF, 0x00}));
    // The 17 stored bytes wrap around the 32-byte ring when they start at 16 or later.
    for (std::size_t first = 0; first < 32; ++first) {
        SCOPED_TRACE(first);
        Bytes ring(32, 0xAA);
        for (std::size_t k = 0; k < stored.size(); ++k)
            ring[(first + k) % ring.size()] = stored[k];
        // Set to the wrong answer first, so the pass has to clear it: the closing 0xFF 0x00 has
        // nothing after it and is kept.
        bool endedOnRemoval = true;
        const std::size_t last = (first + stored.size() - 1) % ring.size();
        const std::size_t removed = RemoveUnsyncInRing(ring, first, last, endedOnRemoval);
        EXPECT_EQ(stored.size() - removed, reference.size());
        EXPECT_FALSE(endedOnRemoval);
        for (std::size_t k = 0; k < reference.size(); ++k)
            EXPECT_EQ(ring[(first + k) % ring.size()], reference[k]) << k;
    }
}

TEST(RingUnsync, TellsWhenThePassEndedOnARemoval) {
    Bytes ring = B({0x10, 0xFF, 0x00, 0xE0, 0, 0, 0, 0});
    bool endedOnRemoval = false;
    EXPECT_EQ(RemoveUnsyncInRing(ring, 0, 3, endedOnRemoval), 1u);
    // The zero at index 2 goes because 0xE0 follows, and that 0xE0 is the last byte of the
    // stretch.
    EXPECT_TRUE(endedOnRemoval);
    EXPECT_EQ(Bytes(ring.begin(), ring.begin() + 3), B({0x10, 0xFF, 0xE0}));
}

} // namespace
} // namespace cadmira::id3v2
