/*
 * Exercises the frame list of a tag: adding and deleting frames by an index that starts at 1, and
 * changing a frame's data between its plain, unsynchronised and compressed forms. Each frame
 * carries data flags that record the form its bytes are in, and the conversions consult these
 * flags before touching the data. Their return codes tell success, 0, from a wrong state or bad
 * data, and the tests pin down what the frame holds after each outcome.
 */
#include "id3v2/frame_index.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;

TEST(FrameIndex, AddAcceptsFourAlphanumericsUpperCased) {
    TFrameIndex frames;
    EXPECT_EQ(frames.Add("tbpm"), 1u);
    EXPECT_EQ(frames.GetID(1), "TBPM");
    for (const char* bad : {"TBP", "TBPMX", "T-PM", "T PM", ""})
        EXPECT_EQ(frames.Add(bad), 0u) << bad;
    EXPECT_EQ(frames.Add("TBPM"), 2u) << "duplicates are kept";
    EXPECT_EQ(frames.Count(), 2u);
}

TEST(FrameIndex, DeleteAndRangeErrors) {
    TFrameIndex frames;
    frames.Add("TIT2");
    frames.Add("TPE1");
    frames.Data(2) = B({1, 2});
    EXPECT_FALSE(frames.Delete(3));
    EXPECT_FALSE(frames.Delete(0));
    EXPECT_TRUE(frames.Delete(1));
    // Deleting moves later frames down by one, data included, so an index held across a Delete
    // names another frame.
    EXPECT_EQ(frames.GetID(1), "TPE1");
    EXPECT_EQ(frames.DataSize(1), 2u);

    EXPECT_THROW((void)frames.GetID(0), ERangeError);
    EXPECT_THROW((void)frames.Compression(2), ERangeError);
    // Flag bytes are numbered 1 and 2, so 3 and 0 are out of range even for an existing frame.
    EXPECT_THROW((void)frames.GetFlags(1, 3), ERangeError);
    EXPECT_THROW(frames.SetDataFlags(1, 0, 1), ERangeError);
    try {
        (void)frames.DataSize(2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Array range out of bounds.");
    }
    EXPECT_TRUE(frames.Delete(1));
    EXPECT_EQ(frames.Count(), 0u);
}

// Empty frames go in one pass, the others keep their order: 50,000 empty frames
// in front of 50,000 others took 20 seconds deleted one at a time.
TEST(FrameIndex, DeleteEmptyKeepsTheOthersInOrder) {
    TFrameIndex frames;
    for (int i = 0; i < 50'000; ++i)
        frames.Add("TIT3");
    for (int i = 0; i < 50'000; ++i) {
        const std::uint32_t f = frames.Add(i % 2 ? "TIT1" : "TPE1");
        frames.Data(f) = B({0, i % 251});
    }
    frames.Add("TIT3");
    // The 50,000 frames in front and the one added last. Empty means no bytes at all: the first
    // TPE1 frame holds two zeros and stays.
    EXPECT_EQ(frames.DeleteEmpty(), 50'001u);
    ASSERT_EQ(frames.Count(), 50'000u);
    // The odd step makes the samples alternate between odd and even positions, so both ids are
    // checked. Position i holds what was added as number i - 1.
    for (std::uint32_t i = 1; i <= frames.Count(); i += 997) {
        EXPECT_EQ(frames.GetID(i), i % 2 ? "TPE1" : "TIT1");
        EXPECT_EQ(frames.Data(i), B({0, static_cast<int>((i - 1) % 251)}));
    }
    EXPECT_EQ(frames.DeleteEmpty(), 0u);
}

TEST(FrameIndex, FlagQueriesReadTheirBits) {
    TFrameIndex frames;
    frames.Add("APIC");
    frames.SetFlags(1, 1, 0x70);
    // Header flags and data flags are separate. The header byte 0x4F announces grouping and
    // encryption, but the data flags 0x0A hold only compression, 0x08, and unsynchronisation,
    // 0x02, so IsGrouped and IsEncrypted stay false.
    frames.SetFlags(1, 2, 0x4F);
    frames.SetDataFlags(1, 2, 0x0A);
    EXPECT_TRUE(frames.TagAlterPreservation(1) && frames.FileAlterPreservation(1) &&
                frames.ReadOnly(1));
    EXPECT_TRUE(frames.Grouping(1) && frames.Compression(1) && frames.Encryption(1) &&
                frames.Unsynchronisation(1) && frames.DataLengthIndicator(1));
    EXPECT_TRUE(frames.IsCompressed(1) && frames.IsUnsynchronised(1));
    EXPECT_FALSE(frames.IsGrouped(1) || frames.IsEncrypted(1));
}

struct UnsyncCase {
    Bytes plain;
    Bytes unsynchronised;
};

TEST(FrameIndex, UnsyncAndItsRemovalAreInverse) {
    // A zero goes in after an FF whose next byte is zero or at least E0. FF 05 needs none, and an
    // FF at the end gets none.
    const UnsyncCase cases[] = {
        {B({0xFF, 0xE0}), B({0xFF, 0x00, 0xE0})},
        {B({0xFF, 0xFF, 0xE0}), B({0xFF, 0x00, 0xFF, 0x00, 0xE0})},
        {B({0xFF, 0x00}), B({0xFF, 0x00, 0x00})},
        {B({0xFF, 0x00, 0x00}), B({0xFF, 0x00, 0x00, 0x00})},
        {B({0xFF, 0x05}), B({0xFF, 0x05})},
        {B({0x41, 0xFF}), B({0x41, 0xFF})},
        {B({0xFF}), B({0xFF})},
        {B({}), B({})},
    };
    for (const auto& c : cases) {
        TFrameIndex frames;
        frames.Add("TEST");
        frames.Data(1) = c.plain;
        ASSERT_EQ(frames.ApplyUnsync(1), 0);
        EXPECT_EQ(frames.Data(1), c.unsynchronised);
        EXPECT_TRUE(frames.IsUnsynchronised(1));
        EXPECT_EQ(frames.GetPreUnsyncSize(1), c.plain.size());
        EXPECT_EQ(frames.GetDataLength(1), c.plain.size());
        // The flag decides, not the bytes: a frame that came through unchanged, even an empty one,
        // still counts as unsynchronised and refuses a second pass.
        EXPECT_EQ(frames.ApplyUnsync(1), -1);
        ASSERT_EQ(frames.RemoveUnsync(1), 0);
        EXPECT_EQ(frames.Data(1), c.plain);
        EXPECT_EQ(frames.RemoveUnsync(1), -1);
    }
}

TEST(FrameIndex, RemoveUnsyncJudgesBytesAsStored) {
    // Whether a zero goes depends on the stored byte behind it, not on the output so far. FF 00 00
    // E0 loses one zero and gives FF 00 E0, which is not examined again; in FF 00 05 the zero was
    // never needed, so it stays.
    const UnsyncCase cases[] = {
        {B({0xFF, 0x00, 0x05}), B({0xFF, 0x00, 0x05})},
        {B({0xFF, 0xFF, 0xE0}), B({0xFF, 0x00, 0xFF, 0x00, 0xE0})},
        {B({0xFF, 0x00, 0xE0}), B({0xFF, 0x00, 0x00, 0xE0})},
        {B({0xFF, 0x00}), B({0xFF, 0x00})}, // a final zero is kept
    };
    for (const auto& c : cases) {
        TFrameIndex frames;
        frames.Add("TEST");
        frames.Data(1) = c.unsynchronised;
        frames.SetDataFlags(1, 2, 0x02);
        ASSERT_EQ(frames.RemoveUnsync(1), 0);
        EXPECT_EQ(frames.Data(1), c.plain);
    }
}

TEST(FrameIndex, CompressRoundTripAndStateChecks) {
    for (const Bytes& body : {Bytes(5000, 0x41), B({}), B({0, 1, 2, 0xFF})}) {
        for (std::uint8_t level = 0; level < 4; ++level) {
            TFrameIndex frames;
            frames.Add("TEST");
            frames.Data(1) = body;
            ASSERT_EQ(frames.Compress(1, level), 0);
            EXPECT_TRUE(frames.IsCompressed(1));
            // The length before compression is recorded here for Decompress to check against, and
            // is cleared once the data is plain again.
            EXPECT_EQ(frames.GetDataLength(1), body.size());
            EXPECT_EQ(frames.Compress(1, level), -1);
            ASSERT_EQ(frames.Decompress(1), 0);
            EXPECT_EQ(frames.Data(1), body);
            EXPECT_EQ(frames.GetDataLength(1), 0u);
            EXPECT_FALSE(frames.IsCompressed(1));
            EXPECT_EQ(frames.Decompress(1), -1);
        }
    }
    TFrameIndex frames;
    frames.Add("TEST");
    frames.SetDataFlags(1, 2, 0x04);
    // Compression has to come before encryption, 0x04, and unsynchronisation, 0x02, so data
    // already in either form is refused. With both set, the code for unsynchronisation, 2, wins.
    EXPECT_EQ(frames.Compress(1, 2), 1);
    frames.SetDataFlags(1, 2, 0x06);
    EXPECT_EQ(frames.Compress(1, 2), 2);
    frames.SetDataFlags(1, 2, 0x0C);
    EXPECT_EQ(frames.Decompress(1), 1);
}

TEST(FrameIndex, DecompressFailuresLeaveTheFrameAsItWas) {
    TFrameIndex frames;
    frames.Add("TEST");
    frames.Data(1) = B({1, 2, 3, 4, 5});
    // Marks the bytes as compressed with a data length, though they cannot be inflated.
    frames.SetDataFlags(1, 2, 0x09);
    frames.SetDataLength(1, 77);
    EXPECT_EQ(frames.Decompress(1), 4);
    EXPECT_EQ(frames.Data(1), B({1, 2, 3, 4, 5}));
    EXPECT_EQ(frames.GetDataFlags(1, 2), 0x09);
    EXPECT_EQ(frames.GetDataLength(1), 77u);
}

TEST(FrameIndex, DecompressReportsALengthMismatchButKeepsTheData) {
    TFrameIndex frames;
    frames.Add("TEST");
    frames.Data(1) = Bytes(100, 0x33);
    ASSERT_EQ(frames.Compress(1, 2), 0);
    frames.SetDataLength(1, 150); // declared more than it holds
    // Unlike the failure code 4, -2 comes with the frame already changed: it now holds the 100
    // plain bytes.
    EXPECT_EQ(frames.Decompress(1), -2);
    EXPECT_EQ(frames.Data(1), Bytes(100, 0x33));
}

TEST(FrameIndex, DecompressStopsAtTheDeclaredLength) {
    // A few hundred bytes that inflate to 4 MiB while declaring 1000.
    TFrameIndex frames;
    frames.Add("TEST");
    frames.Data(1) = Bytes(4 << 20, 0);
    ASSERT_EQ(frames.Compress(1, 3), 0);
    const Bytes packed = frames.Data(1);
    EXPECT_LT(packed.size(), 8000u);
    frames.SetDataLength(1, 1000);
    // Too much output is a failure, not the mismatch -2: the declared length caps the inflated
    // data, and the frame stays compressed.
    EXPECT_EQ(frames.Decompress(1), 4);
    EXPECT_EQ(frames.Data(1), packed);
    EXPECT_TRUE(frames.IsCompressed(1));
}

} // namespace
} // namespace cadmira::id3v2
