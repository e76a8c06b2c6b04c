/*
 * Saves tags through Tid3v2tag::SaveToFile and checks the result byte by byte and by loading it
 * again. Most tests write a file of known audio in the fixture's folder, set frames and flags on a
 * tag, save it, and compare the tag's bytes with ones built by hand and the rest with the
 * untouched audio. They cover padding, how little is written, refusals, flags and checksums in
 * versions 3 and 4, and files changed since the load. The last two look at the file itself:
 * permissions, links, and a disk with no room left.
 */
#include "id3v2/crc32.h"
#include "id3v2/tag.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;
using testing::Frame;
using testing::Str;
using testing::Tag;
using testing::TextFrame;
using testing::operator+;
using testsupport::readBytes;
using testsupport::writeBytes;

// The bytes depend on the index alone, so a test can call Audio(n) again to get the expected bytes
// instead of keeping a copy.
Bytes Audio(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    return out;
}

// The bytes from an offset to the end; from must not exceed the file's length. With TagSizeOf as
// the offset, this is the audio behind the tag.
Bytes Tail(const Bytes& file, std::size_t from) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.end());
}

// Needs the tag at the very start of the file. The size field in bytes 6 to 9 holds seven bits per
// byte and leaves out the 10-byte header, so a field of 2390 gives 2400. A footer is not counted.
std::uint32_t TagSizeOf(const Bytes& file) {
    return ReadSevenBit(std::span<const std::uint8_t, 4>(file.data() + 6, 4)) + 10;
}

// The result of GetText is dropped, so callers judge by the text alone.
std::string Text(Tid3v2tag& tag, std::string_view id) {
    std::string text;
    tag.GetText(id, text);
    return text;
}

// A folder for each test. Write replaces a file of the same name, which lets the loops start each
// case from known bytes.
class SaveTest : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes, const char* name = "song.mp3") {
        const auto path = dir_ / name;
        writeBytes(path, bytes);
        return path.string();
    }
    testsupport::TempDir dir_;
};

// The tag needs 10 bytes of header and 14 of frame, which makes 100'024 with the audio. The next
// multiple of 4096 is 102'400, so the tag gets 2400 bytes, 2376 of them padding, and its size
// field says 2390.
TEST_F(SaveTest, NewTagIsPaddedToTheBlockAndThenReusesItsSpace) {
    const Bytes audio = Audio(100'000);
    const std::string path = Write(audio);
    Tid3v2tag fresh;
    // Finding no tag is an error result, yet the same object can go on to be filled and saved.
    EXPECT_EQ(fresh.LoadFromFile(path, 0), kErrorNoTag);
    fresh.SetText("TBPM", "120");
    ASSERT_EQ(fresh.SaveToFile(path, 255, 255, -1), kResultOk);
    EXPECT_EQ(fresh.PaddingSize, 2376u);
    EXPECT_EQ(fresh.Progress, 100);
    EXPECT_EQ(fresh.ProgressText, "Save Complete");
    EXPECT_EQ(fresh.FileName, path);
    Bytes file = readBytes(path);
    ASSERT_EQ(file.size(), 102'400u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 24),
              testing::TagHeader(3, 2390) + Frame(3, "TBPM", B({0, '1', '2', '0'})));
    EXPECT_EQ(Tail(file, 2400), audio);

    Tid3v2tag again;
    ASSERT_EQ(again.LoadFromFile(path, 0), kResultOk);
    EXPECT_EQ(Text(again, "TBPM"), "120");
    again.SetText("TBPM", "121.5");
    ASSERT_EQ(again.SaveToFile(path, 255, 255, -1), kResultOk);
    // "121.5" is two characters longer than "120", and they come out of the padding: 2376 becomes
    // 2374 while tag and file keep their size.
    EXPECT_EQ(again.PaddingSize, 2374u);
    file = readBytes(path);
    EXPECT_EQ(file.size(), 102'400u);
    EXPECT_EQ(TagSizeOf(file), 2400u);
    EXPECT_EQ(Tail(file, 2400), audio);
}

TEST_F(SaveTest, PaddingPolicy) {
    // An old version 3 tag of 1000 bytes: two text frames and padding.
    const Bytes frames = TextFrame(3, "TIT2", std::string(40, 'a')) + TextFrame(3, "TBPM", "100");
    // Padding fills the tag to exactly 1000 bytes, header included.
    const Bytes oldTag = Tag(3, frames + Bytes(1000 - 10 - frames.size(), 0));
    const Bytes audio = Audio(50'000);
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::uint32_t limit;
        std::size_t tagSize;  // expected
        std::size_t fileSize; // expected
    };
    // 51'000 / 4096 is 12 in whole numbers, so the file is rounded up to 13 blocks, 53'248 bytes,
    // and the tag takes the 3248 that the audio leaves.
    const std::size_t roundedFile = ((1000 + 50'000) / 4096 + 1) * 4096;
    // Mode 1 rounds with a limit of 4096 but keeps the 1000-byte tag with a limit of 100; mode 2
    // rounds even with a limit of 0. Mode 0 takes PaddingSize as it stands.
    const Case cases[] = {
        {"default rounds", 1, 4096, roundedFile - 50'000, roundedFile},
        {"mode 2 rounds", 2, 0, roundedFile - 50'000, roundedFile},
        {"small limit reuses the space", 1, 100, 1000, 51'000},
        {"mode 0 keeps the loaded padding", 0, 4096, frames.size() - 30 + 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(oldTag + audio);
        Tid3v2tag tag;
        ASSERT_EQ(tag.LoadFromFile(path, 0), kResultOk);
        tag.PaddingMode = c.mode;
        tag.PaddingLimit = c.limit;
        // With the padding set to zero, mode 0 must write just the header and the frames, now 30
        // bytes shorter.
        if (c.mode == 0)
            tag.PaddingSize = 0;
        tag.SetText("TIT2", std::string(10, 'a')); // 30 bytes less
        ASSERT_EQ(tag.SaveToFile(path, 255, 255, -1), kResultOk);
        const Bytes file = readBytes(path);
        EXPECT_EQ(TagSizeOf(file), c.tagSize);
        // A fileSize of 0 means the case has no expectation for it; the tag's size and the audio
        // still fix the whole length.
        if (c.fileSize != 0) {
            EXPECT_EQ(file.size(), c.fileSize);
        }
        EXPECT_EQ(Tail(file, c.tagSize), audio);
    }
}

// A tag with room for the new frame, in a file whose length is no multiple of the
// block: with a limit below the block the file keeps its length, and only the bytes
// that change are written (through the journal and into the file), not the tag, and
// never the audio. The same tag saved again writes nothing at all.
TEST_F(SaveTest, ATagThatFitsIsWrittenOnlyWhereItChanges) {
    const Bytes frames =
        TextFrame(3, "TIT2", std::string(40, 't')) + TextFrame(3, "TPE1", std::string(30, 'a'));
    const Bytes oldTag = Tag(3, frames + Bytes(2000 - 10 - frames.size(), 0));
    const Bytes audio = Audio(50'001);
    const std::string path = Write(oldTag + audio);
    // The first text adds a frame in the padding, the second repeats it, and the third is shorter,
    // so the bytes it no longer needs must go back to padding.
    for (const char* text : {"128.00", "128.00", "97"}) {
        SCOPED_TRACE(text);
        Tid3v2tag tag;
        ASSERT_EQ(tag.LoadFromFile(path, 0), kResultOk);
        tag.PaddingLimit = 0;
        tag.SetText("TBPM", text);
        // The counter is a running total, so only the difference belongs to this save.
        const std::uint64_t before = BytesWrittenSoFar();
        ASSERT_EQ(tag.SaveToFile(path, 255, 255, -1), kResultOk);
        const std::uint64_t written = BytesWrittenSoFar() - before;
        const Bytes file = readBytes(path);
        ASSERT_EQ(file.size(), oldTag.size() + audio.size());
        EXPECT_EQ(TagSizeOf(file), oldTag.size());
        EXPECT_EQ(Tail(file, oldTag.size()), audio);
        // The new frame goes behind the two old ones, and the tag's size is unchanged, so the
        // header and both old frames must be the same bytes as before.
        EXPECT_EQ(
            Bytes(file.begin(), file.begin() + 10 + static_cast<std::ptrdiff_t>(frames.size())),
            Bytes(oldTag.begin(),
                  oldTag.begin() + 10 + static_cast<std::ptrdiff_t>(frames.size())));
        // The journal's header, the new frame's old and new bytes, and those bytes again
        // in the file: far less than the 2000-byte tag.
        EXPECT_LT(written, 400u);
        Tid3v2tag again;
        ASSERT_EQ(again.LoadFromFile(path, 0), kResultOk);
        EXPECT_EQ(Text(again, "TBPM"), text);
        EXPECT_EQ(Text(again, "TIT2"), std::string(40, 't'));
    }
    // Unchanged: not a byte written.
    Tid3v2tag same;
    // A fresh load, so this save starts from what the file holds and has no change to make.
    ASSERT_EQ(same.LoadFromFile(path, 0), kResultOk);
    same.PaddingLimit = 0;
    const std::uint64_t before = BytesWrittenSoFar();
    ASSERT_EQ(same.SaveToFile(path, 255, 255, -1), kResultOk);
    EXPECT_EQ(BytesWrittenSoFar() - before, 0u);
}

TEST_F(SaveTest, EqualsSignSavesToTheLoadedFileAtTheLoadedOffset) {
    const Bytes prefix = Str("PREFIX");
    const Bytes audio = Audio(9000);
    const std::string path =
        Write(prefix + Tag(4, TextFrame(4, "TBPM", "90") + Bytes(20, 0)) + audio);
    Tid3v2tag tag;
    // The tag starts at byte 6, behind the prefix. The save below gets -1 as its offset and must
    // use this one.
    ASSERT_EQ(tag.LoadFromFile(path, 6), kResultOk);
    tag.SetText("TBPM", "91");
    ASSERT_EQ(tag.SaveToFile("=", 255, 255, -1), kResultOk);
    const Bytes file = readBytes(path);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), prefix);
    // Byte 3 of the tag's header, at 6 + 3, is its version: 255 kept the loaded version 4.
    EXPECT_EQ(file[9], 4);
    // TagSizeOf expects the tag at the front, so the prefix is cut off first and its 6 bytes are
    // added back to the result.
    EXPECT_EQ(Tail(file, 6 + TagSizeOf(Tail(file, 6))), audio);
    Tid3v2tag reread;
    ASSERT_EQ(reread.LoadFromFile(path, 6), kResultOk);
    EXPECT_EQ(Text(reread, "TBPM"), "91");
}

// Every refusal comes before the first byte is written.
TEST_F(SaveTest, RefusalsLeaveTheFileUntouched) {
    const Bytes original = Tag(3, TextFrame(3, "TBPM", "100") + Bytes(100, 0)) + Audio(5000);
    // One refusal. setup runs between the load and the save and may change the tag or the file;
    // the default version and offset leave the choice to the tag.
    struct Case {
        const char* name;
        TagResult expected;
        const char* fileName;
        std::function<void(Tid3v2tag&, const std::string&)> setup;
        std::uint8_t version = 255;
        std::int64_t offset = -1;
    };
    // The tag loads with one frame, number 1, as frames count from 1. The flag cases ask for a
    // format that the frame's data is not in and that the save cannot produce, and each has its
    // own error.
    const Case cases[] = {
        {"missing file", kErrorFileOpen, "song.mp3",
         [](Tid3v2tag&, const std::string& p) { std::filesystem::remove(p); }},
        {"read-only file", kErrorFileAttributes, "song.mp3",
         [](Tid3v2tag&, const std::string& p) { ::chmod(p.c_str(), 0444); }},
        {"hidden file", kErrorFileAttributes, ".song.mp3", {}},
        {"version 2", kErrorVersion, "song.mp3", {}, 2},
        {"revision 1", kErrorRevision, "song.mp3",
         [](Tid3v2tag& t, const std::string&) { t.Revision = 1; }},
        {"offset beyond the file", kErrorOffsetOutsideFile, "song.mp3", {}, 255, 1'000'000},
        {"failed load", kErrorMalformed, "song.mp3",
         [](Tid3v2tag& t, const std::string&) { t.LastResult = kErrorTagBeyondFile; }},
        {"only empty frames", kErrorNoFrames, "song.mp3",
         [](Tid3v2tag& t, const std::string&) { t.Frames.Data(1).clear(); }},
        {"grouping wished, not held", kErrorGroupingState, "song.mp3",
         [](Tid3v2tag& t, const std::string&) { t.Frames.SetFlags(1, 2, kFormatGrouping); }},
        {"encryption wished, not held", kErrorEncryptionState, "song.mp3",
         [](Tid3v2tag& t, const std::string&) { t.Frames.SetFlags(1, 2, kFormatEncryption); }},
        {"v4 length of encrypted data unknown", kErrorDataLength, "song.mp3",
         [](Tid3v2tag& t, const std::string&) {
             // The data is marked as already encrypted, so encryption alone would be accepted.
             // What is missing is the length before encryption, which the data length flag asks to
             // have written and which cannot be worked out from encrypted bytes.
             t.Frames.SetDataFlags(1, 2, kFormatEncryption);
             t.Frames.SetFlags(1, 2, kFormatEncryption | kFormatDataLength);
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(original, c.fileName);
        Tid3v2tag tag;
        ASSERT_EQ(tag.LoadFromFile(path, 0), kResultOk);
        if (c.setup)
            c.setup(tag, path);
        EXPECT_EQ(tag.SaveToFile(path, c.version, 255, c.offset), c.expected);
        // The missing-file case has removed the file itself, so there is nothing to compare.
        if (std::filesystem::exists(path)) {
            EXPECT_EQ(readBytes(path), original);
            ::chmod(path.c_str(), 0644);
            // Removed so that the next case gets a new file with ordinary permissions.
            std::filesystem::remove(path);
        }
        // The text must not claim success after a refusal.
        EXPECT_NE(tag.ProgressText, "Save Complete");
    }
}

TEST_F(SaveTest, EmptyFramesAreDroppedAndTheLastOneRefuses) {
    const std::string path = Write(Audio(100));
    Tid3v2tag tag;
    // Add makes a frame without data. The save drops it from the tag in memory, finds no frame
    // left and refuses, so the count is 0 although the file was not written.
    tag.Frames.Add("TIT2");
    EXPECT_EQ(tag.SaveToFile(path, 255, 255, -1), kErrorNoFrames);
    EXPECT_EQ(tag.Frames.Count(), 0u);
    EXPECT_EQ(readBytes(path), Audio(100));
}

TEST_F(SaveTest, DroppedWishesAreWarnedAndTheFrameMatchesItsData) {
    const Bytes audio = Audio(3000);
    const std::string path = Write(audio);
    Tid3v2tag tag;
    // Without this setting the same wish ends in kErrorGroupingState, as in the refusals above.
    // With it, the flag is dropped and the save goes on.
    tag.DropUnsupportedFlags = true;
    tag.SetText("TIT2", "grouped?");
    // The second argument picks the flag byte: 1 for status, 2 for format.
    tag.Frames.SetFlags(1, 2, kFormatGrouping);
    // A warning still means that the file was written, which the reread confirms.
    ASSERT_EQ(tag.SaveToFile(path, 4, 255, -1), kWarnFlagDropped);
    EXPECT_EQ(tag.LastResult, kWarnFlagDropped);
    Tid3v2tag reread;
    ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
    EXPECT_EQ(reread.Frames.GetFlags(1, 2), 0);
    EXPECT_EQ(Text(reread, "TIT2"), "grouped?");
}

// Compression cannot be applied to encrypted data; the wish gives way instead of
// a compression flag being written over data that is not compressed.
TEST_F(SaveTest, CompressionThatCannotBeAppliedIsDroppedWithAWarning) {
    const std::string path = Write(Audio(3000));
    Tid3v2tag tag;
    const std::uint32_t i = tag.Frames.Add("XENC");
    tag.Frames.Data(i) = B({1, 2, 3, 4});
    tag.Frames.SetEncryptionMethod(i, 0x80);
    // SetDataFlags says what form the bytes in Data are already in; SetFlags says what form the
    // file should have. Here the data is encrypted and the wish adds compression, which would have
    // to come before encryption.
    tag.Frames.SetDataFlags(i, 2, kFormatEncryption);
    tag.Frames.SetFlags(i, 2, kFormatEncryption | kFormatCompression);
    ASSERT_EQ(tag.SaveToFile(path, 3, 255, -1), kWarnFlagDropped);
    const Bytes file = readBytes(path);
    // 15 bytes: the 10-byte frame header with only the encryption flag, 0x40 in version 3, then
    // the method byte 0x80 and the four data bytes as they were given.
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 25),
              Frame(3, "XENC", B({1, 2, 3, 4}), 0, 0x40, B({0x80})));
}

TEST_F(SaveTest, Version3CrcCoversFramesOnly) {
    const std::string path = Write(Audio(1000));
    Tid3v2tag tag;
    tag.SetText("TBPM", "128");
    tag.SetCrcPresent(true);
    ASSERT_EQ(tag.SaveToFile(path, 3, 255, -1), kResultOk);
    EXPECT_TRUE(tag.ExtendedHeader());
    const Bytes file = readBytes(path);
    const Bytes frame = Frame(3, "TBPM", B({0, '1', '2', '8'}));
    // UpdateCrc32 works on a running value, so the caller starts it at all ones and inverts it at
    // the end.
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(frame, crc);
    crc ^= 0xFFFFFFFF;
    EXPECT_EQ(tag.Crc32, crc);
    const auto padding = WritePlain32(tag.PaddingSize);
    const auto crcBytes = WritePlain32(crc);
    // 0x40 in the header's flags announces the extended header.
    EXPECT_EQ(file[5], 0x40);
    // The version 3 extended header is 14 bytes: a size of 10 that leaves out its own four bytes,
    // two flag bytes with 0x80 for the CRC, then the padding size and the CRC as plain 32-bit
    // numbers. The frames therefore start at 10 + 14 = 24.
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 24),
              B({0, 0, 0, 10, 0x80, 0}) + Bytes(padding.begin(), padding.end()) +
                  Bytes(crcBytes.begin(), crcBytes.end()));
    EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 24 + frame.size()), frame);
    Tid3v2tag reread;
    ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
    EXPECT_EQ(reread.Crc32, crc);
    EXPECT_EQ(reread.PaddingSize, tag.PaddingSize);
}

// With the tag unsynchronised, the version 3 CRC still covers each frame header
// as it is before unsynchronisation: here the size byte 0xFF and the status byte
// 0xE0 get a 0x00 between them in the file, which the CRC must not see.
TEST_F(SaveTest, Version3CrcIgnoresTheTagsUnsynchronisation) {
    const std::string path = Write(Audio(1000));
    Tid3v2tag tag;
    // 254 characters and the encoding byte make a frame size of 255, which puts 0xFF in the last
    // size byte, right in front of the status byte.
    const std::string title(254, 'a');
    tag.SetText("TIT2", title);
    tag.Frames.SetFlags(1, 1, 0x70); // every status flag: 0xE0 in version 3
    tag.SetCrcPresent(true);
    tag.SetUnsync(true);
    ASSERT_EQ(tag.SaveToFile(path, 3, 255, -1), kResultOk);
    const Bytes frame = Frame(3, "TIT2", B({0}) + Str(title), 0xE0);
    ASSERT_EQ(frame[7], 0xFF);
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(frame, crc);
    crc ^= 0xFFFFFFFF;
    EXPECT_EQ(tag.Crc32, crc);
    const Bytes file = readBytes(path);
    // Searches for the first 8 bytes only, the identifier and the size, because the file differs
    // from frame right after them.
    const auto it = std::search(file.begin(), file.end(), frame.begin(), frame.begin() + 8);
    ASSERT_NE(it, file.end());
    EXPECT_EQ(Bytes(it + 8, it + 10), B({0x00, 0xE0})) << "the inserted byte";
    Tid3v2tag reread;
    ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
    EXPECT_EQ(reread.Crc32, crc);
    EXPECT_EQ(Text(reread, "TIT2"), title);
}

TEST_F(SaveTest, Version4ExtendedHeaderCarriesEveryFlag) {
    const std::string path = Write(Audio(1000));
    Tid3v2tag tag;
    tag.SetText("TBPM", "128");
    tag.SetIsUpdate(true);
    tag.SetCrcPresent(true);
    tag.SetHasRestrictions(true);
    tag.Restrictions = 0x5A;
    ASSERT_EQ(tag.SaveToFile(path, 4, 255, -1), kResultOk);
    const Bytes file = readBytes(path);
    // Version 4 stores the CRC in five bytes of seven bits each, unlike the four plain bytes of
    // version 3.
    const auto c = WriteCrc35(tag.Crc32);
    // The size of 15 counts the whole extended header: four size bytes, a flag count of 1, the
    // flags 0x70 (0x40 update, 0x20 CRC, 0x10 restrictions), then the data of each in that order:
    // length 0, length 5 with the CRC, length 1 with 0x5A.
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 25),
              B({0, 0, 0, 15, 1, 0x70, 0, 5, c[0], c[1], c[2], c[3], c[4], 1, 0x5A}));
    // The version 4 CRC runs over the frames and the padding as written.
    std::uint32_t crc = 0xFFFFFFFF;
    // The frames start at 10 + 15 = 25 and the CRC runs to the end of the tag, so a change in the
    // padding changes it too.
    UpdateCrc32(std::span(file).subspan(25, TagSizeOf(file) - 25), crc);
    EXPECT_EQ(tag.Crc32, crc ^ 0xFFFFFFFF);
    Tid3v2tag reread;
    ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
    EXPECT_EQ(reread.Crc32, tag.Crc32);
    EXPECT_EQ(reread.Restrictions, 0x5A);
    EXPECT_TRUE(reread.IsUpdate() && reread.HasRestrictions());
}

TEST_F(SaveTest, ExtraBytesKeepTheirOrderInBothVersions) {
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        const std::string path = Write(Audio(1000));
        Tid3v2tag tag;
        const std::uint32_t i = tag.Frames.Add("XGRP");
        tag.Frames.Data(i) = Bytes(14, 0x33);
        // The data is declared grouped and encrypted already, so the save writes the 14 bytes
        // unchanged and only places the extra bytes in front of them.
        tag.Frames.SetDataFlags(i, 2, kFormatGrouping | kFormatEncryption);
        tag.Frames.SetFlags(i, 2, kFormatGrouping | kFormatEncryption | kFormatDataLength);
        tag.Frames.SetGroupId(i, 0x91);
        tag.Frames.SetEncryptionMethod(i, 0x82);
        tag.Frames.SetDataLength(i, 99);
        ASSERT_EQ(tag.SaveToFile(path, static_cast<std::uint8_t>(version), 255, -1), kResultOk);
        const Bytes file = readBytes(path);
        // Version 4 writes group, method, then data length, with flags 0x40 + 0x04 + 0x01 = 0x45.
        // Version 3 writes method before group, with flags 0x40 + 0x20 = 0x60, and has no length
        // for this frame; that wish is left out without a warning. Reading back must undo the
        // swap, or group and method trade places.
        const Bytes expected =
            version == 4 ? Frame(4, "XGRP", Bytes(14, 0x33), 0, 0x45, B({0x91, 0x82, 0, 0, 0, 99}))
                         : Frame(3, "XGRP", Bytes(14, 0x33), 0, 0x60, B({0x82, 0x91}));
        EXPECT_EQ(Bytes(file.begin() + 10,
                        file.begin() + 10 + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        Tid3v2tag reread;
        ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
        ASSERT_EQ(reread.Frames.Count(), 1u);
        EXPECT_EQ(reread.Frames.GetGroupId(1), 0x91);
        EXPECT_EQ(reread.Frames.GetEncryptionMethod(1), 0x82);
        EXPECT_EQ(reread.Frames.Data(1), Bytes(14, 0x33));
    }
}

TEST_F(SaveTest, Version3UnsyncReachesIntoHeadersAndCountsSizesBeforeIt) {
    const std::string path = Write(Audio(1000));
    Tid3v2tag tag;
    tag.SetUnsync(true);
    // Group identifier 0xFF followed by data starting 0xE0: a 0x00 goes between them.
    const std::uint32_t g = tag.Frames.Add("XGRP");
    tag.Frames.Data(g) = B({0xE0, 0x01});
    tag.Frames.SetDataFlags(g, 2, kFormatGrouping);
    tag.Frames.SetFlags(g, 2, kFormatGrouping);
    tag.Frames.SetGroupId(g, 0xFF);
    // Encrypted, not compressed: its size field must count the data before
    // unsynchronisation.
    const Bytes secret = B({0xFF, 0xE1, 0xFF, 0x00, 0x42});
    const std::uint32_t e = tag.Frames.Add("XENC");
    tag.Frames.Data(e) = secret;
    tag.Frames.SetDataFlags(e, 2, kFormatEncryption);
    tag.Frames.SetFlags(e, 2, kFormatEncryption);
    tag.Frames.SetEncryptionMethod(e, 0x80);
    tag.SetText("TIT2", "\xFF\xFF");
    ASSERT_EQ(tag.SaveToFile(path, 3, 255, -1), kResultOk);

    const Bytes file = readBytes(path);
    // 0x80 is the header's unsynchronisation flag.
    EXPECT_EQ(file[5], 0x80);
    // The size says 3, for the group byte and two data bytes, although four bytes follow in the
    // file. The frame thus ends at 10 + 10 + 4 = 24, and the last byte compared is the X that
    // starts the next frame.
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 25),
              B({'X', 'G', 'R', 'P', 0, 0, 0, 3, 0, 0x20, 0xFF, 0x00, 0xE0, 0x01}) + B({'X'}));
    // The size of 6 is the method byte and the five bytes of secret; the zeros put in by
    // unsynchronisation are not counted.
    EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 34),
              B({'X', 'E', 'N', 'C', 0, 0, 0, 6, 0, 0x40}));

    Tid3v2tag reread;
    ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
    ASSERT_EQ(reread.Frames.Count(), 3u);
    EXPECT_EQ(reread.Frames.GetGroupId(1), 0xFF);
    EXPECT_EQ(reread.Frames.Data(1), B({0xE0, 0x01}));
    EXPECT_EQ(reread.Frames.Data(2), secret);
    EXPECT_EQ(Text(reread, "TIT2"), "\xFF\xFF");
}

TEST_F(SaveTest, FooterFlagIsNeverWritten) {
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        const std::string path = Write(Audio(1000));
        Tid3v2tag tag;
        tag.SetText("TBPM", "128");
        // Two flags are wished and only the experimental one may reach the file: a footer flag
        // without a footer would send a reader to 10 bytes that belong to the audio.
        tag.HeaderFlags = kHeaderFooter | kHeaderExperimental;
        ASSERT_EQ(tag.SaveToFile(path, static_cast<std::uint8_t>(version), 255, -1), kResultOk);
        EXPECT_EQ(readBytes(path)[5], kHeaderExperimental);
        // The flag is left out of the written header only; the tag in memory keeps it.
        EXPECT_TRUE(tag.Footer());
    }
}

// An old version 4 tag with a footer: the footer goes with the old tag.
TEST_F(SaveTest, OldFooterIsReplacedWithTheTag) {
    const Bytes body = TextFrame(4, "TBPM", "100") + Bytes(50, 0);
    // A footer repeats the header with 3DI in place of ID3: version 4.0, flags 0x10 and the size
    // in seven-bit form. That size covers neither header nor footer, so the old tag takes up
    // body.size() + 20 bytes.
    Bytes footer = Str("3DI") + B({4, 0, 0x10});
    testing::Put32(footer, static_cast<std::uint32_t>(body.size()), true);
    const Bytes audio = Audio(7000);
    const std::string path = Write(Tag(4, body, 0x10) + footer + audio);
    Tid3v2tag tag;
    ASSERT_EQ(tag.LoadFromFile(path, 0), kResultOk);
    tag.SetText("TBPM", "101");
    ASSERT_EQ(tag.SaveToFile(path, 255, 255, -1), kResultOk);
    const Bytes file = readBytes(path);
    // Had the old footer been left behind, its 10 bytes would stand between the new tag and the
    // audio and this comparison would fail.
    EXPECT_EQ(Tail(file, TagSizeOf(file)), audio);
}

TEST_F(SaveTest, CompressedAndUnsynchronisedFramesRoundTrip) {
    const std::string text(3000, 'x');
    for (const int version : {3, 4}) {
        for (const bool unsync : {false, true}) {
            SCOPED_TRACE(::testing::PrintToString(version) + (unsync ? " unsync" : ""));
            const Bytes audio = Audio(20'000);
            const std::string path = Write(audio);
            Tid3v2tag tag;
            // The text ends in bytes that unsynchronisation has to change, so a mistake in the
            // order of compressing and unsynchronising would show when it is read back.
            tag.SetText("TIT2", text + "\xFF\xE0\xFF");
            tag.SetText("TPE1", "artist\xFF");
            tag.Frames.SetFlags(1, 2, kFormatCompression);
            if (unsync)
                tag.Frames.SetFlags(2, 2, kFormatUnsync);
            ASSERT_EQ(tag.SaveToFile(path, static_cast<std::uint8_t>(version), 255, -1), kResultOk);
            // The wish of a single frame is enough to turn the flag on for the whole tag, in both
            // versions.
            EXPECT_EQ(tag.Unsync(), unsync);
            Tid3v2tag reread;
            ASSERT_EQ(reread.LoadFromFile(path, 0), kResultOk);
            EXPECT_TRUE(reread.Frames.IsCompressed(1));
            EXPECT_EQ(Text(reread, "TIT2"), text + "\xFF\xE0\xFF");
            EXPECT_EQ(Text(reread, "TPE1"), "artist\xFF");
            // Saved again unchanged: nothing to transform, same bytes.
            const Bytes first = readBytes(path);
            // The loaded frames already have the form their flags ask for, so a second save must
            // not compress or unsynchronise them again.
            ASSERT_EQ(reread.SaveToFile(path, 255, 255, -1), kResultOk);
            EXPECT_EQ(readBytes(path), first);
            EXPECT_EQ(Tail(first, TagSizeOf(first)), audio);
        }
    }
}

// The frames of a tag belong to the file they were loaded from: a file that took
// its name since, or one changed since, is not written with them.
TEST_F(SaveTest, AFileReplacedOrChangedSinceTheLoadIsRefused) {
    const Bytes original = Tag(3, TextFrame(3, "TPE1", "mine") + Bytes(50, 0)) + Audio(5000);
    const Bytes stranger = Tag(3, TextFrame(3, "TPE1", "another's") + Bytes(50, 0)) + Audio(7000);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"replaced by a rename",
         [&](const std::string& p) {
             // The rename puts a different file under the same name, while the other case keeps
             // the file and changes its contents. Both must be noticed.
             const std::string other = p + ".other";
             writeBytes(other, stranger);
             std::filesystem::rename(other, p);
         }},
        {"changed in place", [&](const std::string& p) { writeBytes(p, stranger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(original);
        Tid3v2tag tag;
        ASSERT_EQ(tag.LoadFromFile(path, 0), kResultOk);
        // Happens between load and save, so the tag still holds the frames of the file as it was.
        c.change(path);
        tag.SetText("TBPM", "128");
        EXPECT_EQ(tag.SaveToFile(path, 255, 255, -1), kErrorFileChanged);
        // The refusal must leave the newcomer's bytes alone.
        EXPECT_EQ(readBytes(path), stranger);
        ASSERT_EQ(tag.LoadFromFile(path, 0), kResultOk); // loaded anew, it may be saved
        tag.SetText("TBPM", "128");
        EXPECT_EQ(tag.SaveToFile(path, 255, 255, -1), kResultOk);
        EXPECT_EQ(tag.SaveToFile("=", 255, 255, -1), kResultOk); // its own save is no change
    }
}

// How the new file takes the old one's place when the audio moves, and what the
// user can see of it: nothing but the new bytes.
TEST_F(SaveTest, MovedAudioKeepsWhatShowsOfTheFile) {
    const Bytes original = Tag(3, TextFrame(3, "TBPM", "100") + Bytes(20, 0)) + Audio(50'000);
    // A frame of 6000 characters cannot fit in 20 bytes of padding, so each save made through this
    // helper has to move the audio.
    auto grow = [](const std::string& p) {
        Tid3v2tag tag;
        EXPECT_EQ(tag.LoadFromFile(p, 0), kResultOk);
        tag.SetText("TIT3", std::string(6000, 'g'));
        return tag.SaveToFile(p, 255, 255, -1);
    };
    // Two equal inode numbers in the same folder mean that the name still leads to the same file
    // and not to a new one put in its place.
    auto inode = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    auto grown = [&](const std::string& p) {
        const Bytes file = readBytes(p);
        return file.size() > original.size() && Tail(file, TagSizeOf(file)) == Audio(50'000);
    };

    // A plain file: a new file with the old one's permission bits and attributes.
    const std::string plain = Write(original, "plain.mp3");
    ::chmod(plain.c_str(), 0640);
    // Not all file systems take user attributes. Where setting one fails, the check below is left
    // out and the rest still runs.
    const bool xattrs = ::setxattr(plain.c_str(), "user.cadmira.test", "kept", 4, 0) == 0;
    ASSERT_EQ(grow(plain), kResultOk);
    EXPECT_TRUE(grown(plain));
    EXPECT_EQ(std::filesystem::status(plain).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    if (xattrs) {
        // Zero-filled and longer than the four bytes stored, which carry no terminator of their
        // own, so the value can be compared as a string.
        char value[8] = {};
        EXPECT_EQ(::getxattr(plain.c_str(), "user.cadmira.test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }

    // Two names for one file: they stay one file, both showing the new bytes.
    const std::string linked = Write(original, "linked.mp3");
    const std::string second = (dir_ / "second name.mp3").string();
    // Renaming a new file over one name would leave the other with the old bytes. That is why the
    // inode must stay the same here, unlike for the plain file.
    std::filesystem::create_hard_link(linked, second);
    const auto before = inode(linked);
    ASSERT_EQ(grow(linked), kResultOk);
    EXPECT_TRUE(grown(linked));
    EXPECT_EQ(inode(linked), before);
    EXPECT_EQ(readBytes(second), readBytes(linked));

    // A symbolic link leads to the file saved; the link stays a link.
    std::filesystem::create_directory(dir_ / "elsewhere");
    const std::string target = (dir_ / "elsewhere" / "real.mp3").string();
    writeBytes(target, original);
    const std::string link = (dir_ / "link.mp3").string();
    // The target is relative, so it has to be resolved from the folder of the link and not from
    // the working directory.
    std::filesystem::create_symlink("elsewhere/real.mp3", link);
    ASSERT_EQ(grow(link), kResultOk);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(grown(target));

    // No working file may be left behind. Both folders are searched because the link and its
    // target lie in different ones.
    for (const auto& folder : {dir_.path(), dir_ / "elsewhere"})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".cadmira-")) << entry.path();
}

// A real "no space left" error: a small tmpfs filled to the brim. The tag must
// grow, the file cannot be lengthened, and it stays exactly as it was.
TEST(SaveOnFullDisk, GrowthThatDoesNotFitLeavesTheFileAsItWas) {
    testsupport::TempDir dir;
    const std::filesystem::path mountPoint = dir / "small";
    std::filesystem::create_directory(mountPoint);
    // Mounting needs rights that an ordinary test run lacks, so the test is skipped there and does
    // not fail.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    // Unmounts on each way out, including a failed ASSERT. It is declared after dir and so
    // destroyed before it, which means the mount is gone when the folder is deleted; MNT_DETACH
    // lets this work even if a file is still open.
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const auto path = mountPoint / "song.mp3";
    const Bytes original = Tag(3, TextFrame(3, "TBPM", "100") + Bytes(20, 0)) + Audio(1'000'000);
    writeBytes(path, original);
    {
        // Fill every remaining block.
        std::FILE* filler = std::fopen((mountPoint / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const Bytes block(4096, 0x55);
        // Ends at the first block that cannot be written in full.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
        filler = std::fopen((mountPoint / "filler2").c_str(), "wb");
        // Goes on byte by byte, flushing each one so that the lack of space shows at once and not
        // only when the buffer is written out. This uses up what the block-wise loop left.
        while (filler != nullptr && std::fputc(0x55, filler) != EOF && std::fflush(filler) == 0) {
        }
        if (filler != nullptr)
            std::fclose(filler);
    }

    Tid3v2tag tag;
    ASSERT_EQ(tag.LoadFromFile(path.string(), 0), kResultOk);
    // Far more than the 20 bytes of padding, so the file has to grow.
    tag.SetText("TIT2", std::string(20'000, 't'));
    EXPECT_EQ(tag.SaveToFile(path.string(), 255, 255, -1), kErrorWrite);
    EXPECT_EQ(readBytes(path), original);
    // Still the result of the load: the failed save reports its error through the return value and
    // leaves LastResult alone.
    EXPECT_EQ(tag.LastResult, kResultOk);
}

} // namespace
} // namespace cadmira::id3v2
