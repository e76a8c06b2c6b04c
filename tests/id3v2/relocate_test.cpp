/*
 * Runs RelocateAudio on real files in a temporary folder and compares the bytes on disk with what
 * the move should leave. Each move test writes a file, opens it as a TagFile, hands it to a
 * TagByteWriter and asks for a tag of another size. InjectWriteFailureAfter sets how many bytes
 * may still be written before writes fail. It is set just before the call under test and put back
 * to -1 right after, because the setting outlives the call. The last test checks the writer's
 * buffering alone.
 */
#include "id3v2/save/relocate.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cadmira::id3v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::readBytes;
using testsupport::writeBytes;

// The fixed seed gives the same bytes on each run. Prefix and audio use different seeds, so a
// mix-up of the two shows in the comparison.
Bytes Noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

// One move: tagOffset bytes in front, a tag going from oldTagSize to newTagSize, then audioSize
// bytes. The resulting file must be tagOffset + newTagSize + audioSize long.
struct MoveCase {
    const char* name;
    std::uint32_t tagOffset;
    std::uint32_t oldTagSize;
    std::uint32_t newTagSize;
    std::uint32_t audioSize;
};

// The bytes in front of the tag and behind it must come through unchanged, in
// order, behind the new tag, and the file must be exactly as long as that needs.
TEST(RelocateAudio, KeepsEveryByteBehindTheTag) {
    // The sizes cover growth smaller and larger than the audio behind the tag, since source and
    // destination overlap only when the shift is smaller than the audio: growing by 5000 before 50
    // bytes has no overlap, growing by 100 before 1 MB has almost nothing else.
    const MoveCase cases[] = {
        {"grow 100 before 1 MB", 0, 2048, 2148, 1'000'000},
        {"grow 5000 before 50 bytes", 0, 100, 5100, 50},
        {"grow 20000 before 3000 bytes", 0, 100, 20100, 3000},
        {"grow by whole blocks", 0, 4096, 4096 + 2 * kBlockSize, 3 * kBlockSize},
        {"grow at an offset", 7, 300, 9000, 70'000},
        {"grow a file without audio", 0, 400, 9000, 0},
        {"shrink 4096 before 1 MB", 0, 8192, 4096, 1'000'000},
        {"shrink before less than a block", 0, 6000, 1000, 5000},
        {"shrink at an offset", 13, 40'000, 100, 33'000},
        {"shrink a file without audio", 0, 8192, 4096, 0},
        {"same size", 0, 4096, 4096, 10'000},
    };
    testsupport::TempDir dir;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes prefix = Noise(c.tagOffset, 1);
        const Bytes oldTag(c.oldTagSize, 0xAA);
        const Bytes audio = Noise(c.audioSize, 2);
        Bytes original = prefix;
        original.insert(original.end(), oldTag.begin(), oldTag.end());
        original.insert(original.end(), audio.begin(), audio.end());
        const auto path = dir / "file.bin";
        writeBytes(path, original);

        TagFile file;
        ASSERT_EQ(file.Open(path.string(), OpenMode::kReadWrite), FileError::kNone);
        TagByteWriter writer(file);
        std::uint64_t reported = 0;
        if (c.oldTagSize == c.newTagSize)
            InjectWriteFailureAfter(0); // nothing may be written at all
        // In the same-size case the budget is 0, so a result of kNone shows that no write was
        // tried.
        const FileError e = RelocateAudio(file, writer, c.tagOffset, c.oldTagSize, c.newTagSize,
                                          [&](std::uint32_t n) { reported += n; });
        InjectWriteFailureAfter(-1);
        ASSERT_EQ(e, FileError::kNone);
        EXPECT_EQ(writer.Buffered(), 0u);
        file.Close();

        const Bytes after = readBytes(path);
        // Checked first and fatal, because the comparisons below index into after by the expected
        // sizes.
        ASSERT_EQ(after.size(), std::size_t{c.tagOffset} + c.newTagSize + c.audioSize);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), after.begin()));
        EXPECT_TRUE(
            std::equal(audio.begin(), audio.end(), after.begin() + c.tagOffset + c.newTagSize));
        // The reported counts must add up to at least the audio; a larger sum is accepted.
        if (c.audioSize > 0 && c.oldTagSize != c.newTagSize) {
            EXPECT_GE(reported, c.audioSize);
        }
    }
}

// A failure while the file is being lengthened (a full disk) cuts it back: the
// file is exactly as it was.
TEST(RelocateAudio, FailedLengtheningLeavesTheFileAsItWas) {
    testsupport::TempDir dir;
    const auto path = dir / "file.bin";
    // The file must grow by 40'000 bytes, so each budget runs out while it is being lengthened: at
    // the first byte, early on, or after 30'000.
    for (const std::int64_t budget : {0, 1000, 30'000}) {
        SCOPED_TRACE(budget);
        Bytes original(2000, 0xAA);
        const Bytes audio = Noise(100'000, 3);
        original.insert(original.end(), audio.begin(), audio.end());
        writeBytes(path, original);
        TagFile file;
        ASSERT_EQ(file.Open(path.string(), OpenMode::kReadWrite), FileError::kNone);
        TagByteWriter writer(file);
        InjectWriteFailureAfter(budget);
        const FileError e = RelocateAudio(file, writer, 0, 2000, 2000 + 40'000, {});
        InjectWriteFailureAfter(-1);
        EXPECT_EQ(e, FileError::kWrite);
        EXPECT_EQ(ToTagResult(e), kErrorWrite);
        file.Close();
        EXPECT_EQ(readBytes(path), original);
    }
}

// Once the file is lengthened, a failure part-way through the move cannot be
// undone; it must be reported, never passed off as success.
TEST(RelocateAudio, FailureInTheMiddleOfTheMoveIsReported) {
    testsupport::TempDir dir;
    const auto path = dir / "file.bin";
    writeBytes(path, Noise(200'000, 5));
    TagFile file;
    ASSERT_EQ(file.Open(path.string(), OpenMode::kReadWrite), FileError::kNone);
    TagByteWriter writer(file);
    InjectWriteFailureAfter(100 + 3 * kBlockSize); // the 100 appended bytes and three pieces
    const FileError e = RelocateAudio(file, writer, 0, 1000, 1100, {});
    InjectWriteFailureAfter(-1);
    EXPECT_EQ(e, FileError::kWrite);
    // A failed move must not leave bytes in the writer that a later flush could put in the wrong
    // place.
    EXPECT_EQ(writer.Buffered(), 0u);
}

TEST(TagByteWriter, WritesWholeBlocksAndFlushesTheRest) {
    testsupport::TempDir dir;
    const auto path = dir / "out.bin";
    writeBytes(path, {});
    TagFile file;
    ASSERT_EQ(file.Open(path.string(), OpenMode::kReadWrite), FileError::kNone);
    TagByteWriter writer(file);
    // Three blocks and 123 bytes, given as 10 and then the rest: the first call writes nothing,
    // the second writes three whole blocks and keeps 123 for Flush.
    const Bytes data = Noise(3 * kBlockSize + 123, 4);
    ASSERT_EQ(writer.WriteTagBytes(std::span(data).first(10)), FileError::kNone);
    EXPECT_EQ(file.Position(), 0); // held back until a block is full
    ASSERT_EQ(writer.WriteTagBytes(std::span(data).subspan(10)), FileError::kNone);
    EXPECT_EQ(file.Position(), 3 * std::int64_t{kBlockSize});
    EXPECT_EQ(writer.Buffered(), 123u);
    ASSERT_EQ(writer.Flush(), FileError::kNone);
    file.Close();
    EXPECT_EQ(readBytes(path), data);
}

} // namespace
} // namespace cadmira::id3v2
