/*
 * Builds ID3v2 tags byte by byte, loads them through Tid3v2tag and compares the returned code,
 * LastResult, the header fields and the frame list with hand-worked values. The usual path runs
 * from a byte expression through LoadBytes to a temporary song.mp3 and back through LoadFromFile;
 * larger or special files are prepared directly, and one test feeds the same bytes to
 * LoadFromMemory. Three outcomes are told apart: a refusal at the header, which leaves the frames
 * alone; an error inside the tag, which may keep the frames read so far; and a warning, with which
 * loading goes on. Frame numbers start at 1.
 */
#include "id3v2/tag.h"
#include "id3v2/unsync.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace cadmira::id3v2 {
namespace {

using namespace testing;
using testsupport::TempDir;

// GoogleTest constructs a new fixture for each test, so tests share no directory or file. Within
// one test, repeated LoadBytes calls use the same path.
class Load : public ::testing::Test {
protected:
    // Writes the bytes (followed by a little stand-in audio) and loads them.
    TagResult LoadBytes(const Bytes& bytes, Tid3v2tag& tag, bool withAudio = true) {
        // Works on a copy because the caller's bytes are const. With withAudio false the file ends
        // exactly where the bytes end, which matters to tests about short files and tags that
        // overrun the file.
        Bytes file = bytes;
        if (withAudio)
            file = file + B({0xFF, 0xFB, 0x90, 0x00});
        testsupport::writeBytes(path_, file);
        return tag.LoadFromFile(path_.string(), 0);
    }

    TempDir dir_;
    // Must stay declared after dir_: members are initialised in declaration order, and this
    // initialiser reads dir_.
    std::filesystem::path path_ = dir_ / "song.mp3";
};

// A refusal at the tag header is reported through the return value alone: LastResult and the
// existing frame keep their values. Header facts already read may still be stored, as the checks
// after the loop show.
TEST_F(Load, RefusalsLeaveTheTagAlone) {
    struct Case {
        const char* name;
        Bytes bytes;
        TagResult code;
    };
    // An empty file fails on the offset, because offset 0 is not below its size of 0. Nine bytes
    // are one short of the 10-byte header, so they count as no tag. A version that is merely
    // unsupported gets kErrorVersion, while 0xFF in the version or revision means the bytes are
    // not a tag header at all.
    const Case cases[] = {
        {"empty file", B({}), kErrorOffsetOutsideFile},
        {"nine bytes", Str("ID3") + B({3, 0, 0, 0, 0, 0}), kErrorNoTag},
        {"not ID3", Str("ID4") + B({3, 0, 0, 0, 0, 0, 0, 0, 0}), kErrorNoTag},
        {"size byte 0x81", TagHeader(3, 0) + B({0}), kErrorNoTag},
        {"version 0xFF", Str("ID3") + B({0xFF, 0, 0, 0, 0, 0, 1, 0}), kErrorNoTag},
        {"revision 0xFF", Str("ID3") + B({3, 0xFF, 0, 0, 0, 0, 1, 0}), kErrorNoTag},
        {"version 2", TagHeader(2, 1) + B({0}), kErrorVersion},
        {"version 5", TagHeader(5, 1) + B({0}), kErrorVersion},
    };
    for (const auto& c : cases) {
        Tid3v2tag tag;
        tag.SetText("TBPM", "1");
        // A marker the loader would overwrite if it stored its result. It is set after SetText so
        // that nothing but the load stands between it and the check.
        tag.LastResult = 0x0042;
        Bytes bytes = c.bytes;
        // Byte 9 is the last of the four size bytes. These carry 7 bits each, so 0x81, with its
        // top bit set, makes the header unrecognisable.
        if (std::string(c.name) == "size byte 0x81")
            bytes[9] = 0x81;
        EXPECT_EQ(LoadBytes(bytes, tag, false), c.code) << c.name;
        EXPECT_EQ(tag.LastResult, 0x0042) << c.name;
        EXPECT_EQ(tag.Frames.Count(), 1u) << c.name;
    }
    Tid3v2tag tag;
    EXPECT_EQ(LoadBytes(TagHeader(2, 1) + B({0}), tag, false), kErrorVersion);
    // The version, progress text and file name are taken before the version is refused, so they
    // describe the refused file while the frames remain the old ones.
    EXPECT_EQ(tag.MajorVersion, 2);
    EXPECT_EQ(tag.ProgressText, "Loading tag");
    EXPECT_EQ(tag.FileName, path_.string());

    EXPECT_EQ(tag.LoadFromFile((dir_ / "missing.mp3").string(), 0), kErrorFileOpen);
    // A directory gives the same code as a missing file.
    EXPECT_EQ(tag.LoadFromFile(dir_.path().string(), 0), kErrorFileOpen);
    // The file written above has 10 header bytes and 1 body byte, so offset 11 equals its size,
    // the first offset that is refused.
    EXPECT_EQ(tag.LoadFromFile(path_.string(), 11), kErrorOffsetOutsideFile);
}

// AcceptRevision decides between the two outcomes for the same bytes: by default the load goes on
// and returns a warning, and with false it stops before any frame is added.
TEST_F(Load, RevisionIsAWarningOrARefusal) {
    const Bytes bytes = TagHeader(3, 20, 0, 1) + TextFrame(3, "TBPM", "9") + Bytes(9, 0);
    Tid3v2tag tag;
    EXPECT_EQ(LoadBytes(bytes, tag), kWarnRevision);
    EXPECT_EQ(tag.Revision, 1);
    Tid3v2tag strict;
    strict.AcceptRevision = false;
    EXPECT_EQ(LoadBytes(bytes, strict), kErrorRevision);
    EXPECT_EQ(strict.Frames.Count(), 0u);
}

TEST_F(Load, ReadsFramesOfBothVersions) {
    for (int version : {3, 4}) {
        // The 300-byte picture needs two size bytes, which makes the encodings differ: 00 00 01 2C
        // in version 3 and 00 00 02 2C in version 4, since 2 * 128 + 44 = 300. The identifier
        // given as tit2 is expected back as TIT2.
        const Bytes body = TextFrame(version, "TBPM", "128") + TextFrame(version, "tit2", "Song") +
                           Frame(version, "APIC", Bytes(300, 0xAB), 0, 0) + Bytes(50, 0);
        Tid3v2tag tag;
        ASSERT_EQ(LoadBytes(Tag(version, body), tag), 0) << version;
        EXPECT_EQ(tag.MajorVersion, version);
        // The tag size counts the frames and the padding but not the 10-byte tag header.
        EXPECT_EQ(tag.TagSize, body.size());
        ASSERT_EQ(tag.Frames.Count(), 3u);
        EXPECT_EQ(tag.Frames.GetID(2), "TIT2");
        EXPECT_EQ(tag.Frames.DataSize(3), 300u);
        EXPECT_EQ(tag.PaddingSize, 50u);
        std::string text;
        EXPECT_EQ(tag.GetText("TBPM", text), 0);
        EXPECT_EQ(text, "128");
        EXPECT_EQ(tag.LastResult, 0);
        EXPECT_EQ(tag.Progress, 100);
        EXPECT_EQ(tag.ProgressText, "Load Complete");
    }
}

TEST_F(Load, FrameSizeEncodingDiffersByVersion) {
    // 00 00 01 00 is 256 bytes in version 3 and 128 in version 4.
    for (auto [version, size] : {std::pair{3, 256u}, std::pair{4, 128u}}) {
        // The size bytes are written by hand so that both versions see the same four. The body
        // fits just one reading: taking 256 in version 4 would run past the end, and taking 128 in
        // version 3 would leave 0x41 bytes to be parsed as another frame.
        const Bytes body = Str("PRIV") + B({0, 0, 1, 0, 0, 0}) + Bytes(size, 0x41) + Bytes(4, 0);
        Tid3v2tag tag;
        ASSERT_EQ(LoadBytes(Tag(version, body), tag), 0);
        EXPECT_EQ(tag.Frames.DataSize(1), size);
    }
}

TEST_F(Load, HeaderFlagsByVersion) {
    struct Case {
        int version;
        std::uint8_t flags;
        TagResult code;
        std::uint8_t stored;
    };
    // Version 3 defines the top three flag bits and version 4 the top four. Undefined bits cause
    // the warning and are masked off before storing: 0xA1 & 0xE0 = 0xA0 in version 3, and 0x28 &
    // 0xF0 = 0x20 in version 4.
    for (const Case c :
         {Case{3, 0x10, kWarnHeaderFlags, 0x00}, Case{4, 0x10, 0, 0x10},
          Case{3, 0xA1, kWarnHeaderFlags, 0xA0}, Case{4, 0x28, kWarnHeaderFlags, 0x20}}) {
        Tid3v2tag tag;
        EXPECT_EQ(
            LoadBytes(Tag(c.version, TextFrame(c.version, "TBPM", "1") + Bytes(4, 0), c.flags),
                      tag),
            c.code);
        EXPECT_EQ(tag.HeaderFlags, c.stored);
    }
}

// Version 3 flags are held in the version 4 layout, so code working on loaded frames need not know
// which version they came from. The second argument of GetFlags picks the status byte (1) or the
// format byte (2).
TEST_F(Load, Version3FlagsAndExtraBytesConvert) {
    // Status 0xE0 is held as 0x70; format 0xE0 has size, method, group before the data.
    const Bytes extra = B({0, 0, 0, 99, 0x81, 0x07});
    const Bytes body = Frame(3, "TALB", Bytes(14, 0x5A), 0xE0, 0xE0, extra) + Bytes(10, 0);
    Tid3v2tag tag;
    ASSERT_EQ(LoadBytes(Tag(3, body), tag), 0);
    EXPECT_EQ(tag.Frames.GetFlags(1, 1), 0x70);
    EXPECT_EQ(tag.Frames.GetDataFlags(1, 1), 0x70);
    // Compression 0x80 becomes 0x08, encryption 0x40 becomes 0x04 and grouping 0x20 becomes 0x40.
    // The size that came with compression adds the length indicator 0x01, giving 0x4D in total.
    EXPECT_EQ(tag.Frames.GetFlags(1, 2), 0x4D);
    EXPECT_EQ(tag.Frames.GetDataLength(1), 99u);
    EXPECT_EQ(tag.Frames.GetEncryptionMethod(1), 0x81);
    EXPECT_EQ(tag.Frames.GetGroupId(1), 0x07);
    // The six extra bytes are moved into their own fields and do not count as data, leaving the 14
    // bytes of content.
    EXPECT_EQ(tag.Frames.DataSize(1), 14u);
}

TEST_F(Load, Version4ExtraBytesComeInTheirOwnOrder) {
    const Bytes extra = B({0x07, 0x81, 0, 0, 1, 0}); // group, method, 7-bit length 128
    const Bytes body = Frame(4, "TALB", Bytes(14, 0x5A), 0x40, 0x4D, extra) + Bytes(10, 0);
    Tid3v2tag tag;
    ASSERT_EQ(LoadBytes(Tag(4, body), tag), 0);
    // Version 4 flags are already in the layout used in memory, so both bytes come through
    // unchanged.
    EXPECT_EQ(tag.Frames.GetFlags(1, 2), 0x4D);
    EXPECT_EQ(tag.Frames.GetFlags(1, 1), 0x40);
    EXPECT_EQ(tag.Frames.GetGroupId(1), 0x07);
    EXPECT_EQ(tag.Frames.GetEncryptionMethod(1), 0x81);
    EXPECT_EQ(tag.Frames.GetDataLength(1), 128u);
    EXPECT_EQ(tag.Frames.DataSize(1), 14u);
}

TEST_F(Load, CompressedVersion3FrameIsKeptCompressedUntilUsed) {
    // A scratch index produces a real compressed stream together with its decompressed length, so
    // the tag below holds data that can truly be expanded.
    TFrameIndex scratch;
    scratch.Add("TIT2");
    scratch.Data(1) = B({0}) + Str("A compressed title, A compressed title");
    ASSERT_EQ(scratch.Compress(1, 3), 0);
    Bytes extra;
    // Version 3 puts the decompressed size in front of the data as a plain 32-bit number, not in
    // 7-bit bytes.
    Put32(extra, scratch.GetDataLength(1), false);
    const Bytes body = Frame(3, "TIT2", scratch.Data(1), 0, 0x80, extra) + Bytes(10, 0);
    Tid3v2tag tag;
    ASSERT_EQ(LoadBytes(Tag(3, body), tag), 0);
    // Compression 0x08 plus the length indicator 0x01. This check and the next must come before
    // GetText, which expands the frame in place.
    EXPECT_EQ(tag.Frames.GetDataFlags(1, 2), 0x09);
    EXPECT_EQ(tag.Frames.Data(1), scratch.Data(1));
    std::string text;
    EXPECT_EQ(tag.GetText("TIT2", text), 0);
    EXPECT_EQ(text, "A compressed title, A compressed title");
    // The two sets of flags now part: GetFlags still gives what the frame was loaded with, while
    // GetDataFlags follows the present state of the data and has lost 0x08.
    EXPECT_EQ(tag.Frames.GetFlags(1, 2), 0x09);
    EXPECT_EQ(tag.Frames.GetDataFlags(1, 2), 0x01) << "decompressed, length indicator kept";
}

TEST_F(Load, PaddingEndsTheFrameList) {
    struct Case {
        const char* name;
        int version;
        Bytes tail;
        TagResult code;
        std::uint32_t padding;
    };
    // Zeros count as padding even when fewer than the 10 bytes of a frame header remain, and so
    // does everything from an MP3e marker on: 4 + 20 = 24. Other leftovers too short for a header
    // are malformed and give no padding, but the frame before them is kept and progress still
    // reaches 100.
    const Case cases[] = {
        {"zeros", 4, Bytes(30, 0), 0, 30},
        {"MP3e marker", 3, Str("MP3e") + Bytes(20, 0x55), 0, 24},
        {"short zeros", 4, Bytes(3, 0), 0, 3},
        {"no padding", 4, B({}), 0, 0},
        {"six stray bytes", 4, Bytes(6, 0x41), kErrorMalformed, 0},
        {"cut frame header", 3, Str("TPE1") + B({0, 0}), kErrorMalformed, 0},
    };
    for (const auto& c : cases) {
        Tid3v2tag tag;
        EXPECT_EQ(LoadBytes(Tag(c.version, TextFrame(c.version, "TBPM", "1") + c.tail), tag),
                  c.code)
            << c.name;
        EXPECT_EQ(tag.PaddingSize, c.padding) << c.name;
        EXPECT_EQ(tag.Frames.Count(), 1u) << c.name;
        EXPECT_EQ(tag.Progress, 100) << c.name;
    }
}

// The version 3 size field does not count itself: 2 flag bytes and 4 padding bytes make 6, and a
// CRC adds 4 to make 10. The whole header therefore takes 10 or 14 bytes.
Bytes ExtHeaderV3(std::uint32_t padding, bool crc = false, std::uint32_t crcValue = 0) {
    Bytes out;
    Put32(out, crc ? 10 : 6, false);
    out = out + B({crc ? 0x80 : 0x00, 0});
    Put32(out, padding, false);
    if (crc)
        Put32(out, crcValue, false);
    return out;
}

TEST_F(Load, Version3ExtendedHeader) {
    const Bytes frame = TextFrame(3, "TBPM", "1");
    Tid3v2tag tag;
    // Declared 100 bytes of padding, 80 found: a warning, the declared value stays.
    EXPECT_EQ(LoadBytes(Tag(3, ExtHeaderV3(100) + frame + Bytes(80, 0), 0x40), tag), kWarnPadding);
    EXPECT_EQ(tag.PaddingSize, 100u);
    EXPECT_EQ(tag.ExtHeaderSize, 6u);

    EXPECT_EQ(
        LoadBytes(Tag(3, ExtHeaderV3(80, true, 0xDEADBEEF) + frame + Bytes(80, 0), 0x40), tag), 0);
    // The CRC here is an arbitrary number, yet the load returns 0: the value is stored, not
    // compared with the frames.
    EXPECT_TRUE(tag.CrcPresent());
    EXPECT_EQ(tag.Crc32, 0xDEADBEEFu);
    EXPECT_EQ(tag.PaddingSize, 80u);

    // A declared padding lets the list end in a cut header without error.
    EXPECT_EQ(LoadBytes(Tag(3, ExtHeaderV3(7) + frame + Str("TIT2"), 0x40), tag), 0);
    EXPECT_EQ(tag.Frames.Count(), 1u);

    // Undefined extended flags warn.
    Bytes odd = ExtHeaderV3(0);
    // Bytes 0 to 3 hold the size, so byte 5 is the second flag byte.
    odd[5] = 0x01;
    EXPECT_EQ(LoadBytes(Tag(3, odd + frame, 0x40), tag), kWarnExtendedHeader);

    // The CRC bytes must lie inside the body.
    Bytes cut = ExtHeaderV3(0, true);
    // Twelve bytes leave the size, flags and padding whole but keep just two of the four CRC
    // bytes.
    cut.resize(12);
    EXPECT_EQ(LoadBytes(Tag(3, cut, 0x40), tag), kErrorMalformed);
}

TEST_F(Load, Version4ExtendedHeader) {
    const Bytes frame = TextFrame(4, "TBPM", "1") + Bytes(10, 0);
    struct Case {
        const char* name;
        Bytes ext;
        TagResult code;
        std::uint32_t crc;
        std::uint8_t restrictions;
    };
    // The version 4 size counts its own four bytes. For the CRC case that is 4 size, 1 flag count,
    // 1 flags, 1 data length and 5 CRC bytes, or 12. The five CRC bytes carry 7 bits each: 0x0F
    // shifted left by 28, joined with 28 set bits, gives 0xFFFFFFFF. In the second case 0x50 is
    // update (0x40), with data length 0, plus restrictions (0x10), with one byte, 0x5A.
    const Case cases[] = {
        {"crc", B({0, 0, 0, 12, 1, 0x20, 5, 0x0F, 0x7F, 0x7F, 0x7F, 0x7F}), 0, 0xFFFFFFFF, 0},
        {"update and restrictions", B({0, 0, 0, 9, 1, 0x50, 0, 1, 0x5A}), 0, 0, 0x5A},
        {"two flag bytes", B({0, 0, 0, 7, 2, 0x00, 0x00}), kWarnExtendedHeader, 0, 0},
        {"undefined flag", B({0, 0, 0, 6, 1, 0x01}), kWarnExtendedHeader, 0, 0},
        {"size below 6", B({0, 0, 0, 5, 1}), kErrorMalformed, 0, 0},
        {"no flag byte", B({0, 0, 0, 6, 0, 0}), kErrorMalformed, 0, 0},
        {"short crc", B({0, 0, 0, 10, 1, 0x20, 3, 1, 2, 3}), kErrorMalformed, 0, 0},
        {"flag data past the end", B({0, 0, 0, 7, 1, 0x20, 5}), kErrorMalformed, 0, 0},
        {"size past the body", B({0, 0, 0x7F, 0x7F, 1, 0}), kErrorMalformed, 0, 0},
    };
    for (const auto& c : cases) {
        Tid3v2tag tag;
        // An older frame with a different identifier shows afterwards whether the list was
        // replaced.
        tag.SetText("TPE1", "before");
        EXPECT_EQ(LoadBytes(Tag(4, c.ext + frame, 0x40), tag), c.code) << c.name;
        EXPECT_EQ(tag.LastResult, c.code) << c.name;
        EXPECT_EQ(tag.Crc32, c.crc) << c.name;
        EXPECT_EQ(tag.Restrictions, c.restrictions) << c.name;
        // Codes from 0x100 up are errors and lower ones are warnings. A malformed extended header
        // is found before the old frames are dropped, though LastResult is already updated by
        // then.
        if (c.code >= 0x100) {
            EXPECT_EQ(tag.Frames.GetID(1), "TPE1") << "frames of before: " << c.name;
        } else {
            EXPECT_EQ(tag.Frames.GetID(1), "TBPM") << c.name;
            // These sizes are below 128, so the last size byte is the whole value. It includes the
            // size field, unlike the 6 reported for version 3.
            EXPECT_EQ(tag.ExtHeaderSize, c.ext[3]) << c.name;
        }
    }
}

TEST_F(Load, MalformedBodies) {
    struct Case {
        const char* name;
        int version;
        Bytes body;
        TagResult code;
        std::uint32_t frames;
    };
    // A frame with an acceptable identifier is added before its size and extra bytes are checked,
    // so it counts even when these fail. A refused identifier adds nothing. In the third case the
    // length indicator needs 4 bytes but the frame has 2; in the last, the compression size needs
    // 4 and the frame has 3.
    const Case cases[] = {
        {"size past the body", 3,
         TextFrame(3, "TBPM", "1") + Str("TIT2") + B({0, 0, 1, 0, 0, 0, 1}), kErrorMalformed, 2},
        {"bad identifier", 4, TextFrame(4, "TBPM", "1") + Str("T-PM") + B({0, 0, 0, 1, 0, 0, 0}),
         kErrorFrameId, 1},
        {"extras beyond the frame size", 4,
         Str("TIT2") + B({0, 0, 0, 2, 0, 0x01, 0, 0, 0, 0}) + Bytes(10, 0), kErrorMalformed, 1},
        {"v3 compression without room", 3,
         Str("TIT2") + B({0, 0, 0, 3, 0, 0x80, 1, 2, 3}) + Bytes(10, 0), kErrorMalformed, 1},
    };
    for (const auto& c : cases) {
        Tid3v2tag tag;
        EXPECT_EQ(LoadBytes(Tag(c.version, c.body), tag), c.code) << c.name;
        EXPECT_EQ(tag.LastResult, c.code) << c.name;
        ASSERT_EQ(tag.Frames.Count(), c.frames) << c.name;
        // The malformed frame is the last one in the list, and it stays there with empty data.
        if (c.code == kErrorMalformed) {
            EXPECT_EQ(tag.Frames.DataSize(c.frames), 0u) << c.name;
        }
        EXPECT_EQ(tag.Progress, 100) << c.name;
        EXPECT_EQ(tag.ProgressText, "Load Complete") << c.name;
    }
}

TEST_F(Load, WarningsStayWhenAnErrorIsAdded) {
    // Undefined header flag 0x01 warns; the refused identifier then adds its error.
    const Bytes body = TextFrame(4, "TBPM", "1") + Str("T-PM") + B({0, 0, 0, 1, 0, 0, 0});
    Tid3v2tag tag;
    // Warnings and errors occupy separate bits, so both can be combined in one result.
    EXPECT_EQ(LoadBytes(Tag(4, body, 0x01), tag), kErrorFrameId | kWarnHeaderFlags);
    EXPECT_EQ(tag.LastResult, kErrorFrameId | kWarnHeaderFlags);
    EXPECT_EQ(tag.Frames.Count(), 1u);
}

// A version 3 frame may not end past 256 MiB from the tag start. The file is
// sparse, and the refusal comes before any frame data is read.
TEST_F(Load, Version3FrameEndingPast256MiBIsRefused) {
    // The largest size four 7-bit bytes can hold. With the 10-byte tag header the body ends at
    // 0x10000009, nine bytes past 256 MiB, so a frame filling it crosses the limit while still
    // fitting the body.
    constexpr std::uint32_t kBody = 0x0FFFFFFF;
    Bytes head = TagHeader(3, kBody) + Str("PRIV");
    Put32(head, kBody - 10, false); // as large as the body allows
    head = head + B({0, 0});
    testsupport::writeBytes(path_, head);
    std::error_code ec;
    // The file covers the whole tag and four bytes more, so the load cannot stop earlier with
    // kErrorTagBeyondFile.
    std::filesystem::resize_file(path_, std::uintmax_t{kBody} + 10 + 4, ec);
    if (ec)
        GTEST_SKIP() << "cannot make a sparse 256 MiB file here: " << ec.message();
    Tid3v2tag tag;
    EXPECT_EQ(tag.LoadFromFile(path_.string(), 0), kErrorMalformed);
    ASSERT_EQ(tag.Frames.Count(), 1u);
    EXPECT_EQ(tag.Frames.GetID(1), "PRIV");
    EXPECT_EQ(tag.Frames.DataSize(1), 0u);
}

// The header is valid here, so unlike a missing tag this error is also stored in LastResult; the
// old frames are still kept.
TEST_F(Load, TagPastTheEndOfTheFileKeepsTheOldFrames) {
    Tid3v2tag tag;
    tag.SetText("TPE1", "before");
    Bytes bytes = Tag(3, TextFrame(3, "TBPM", "1") + Bytes(10, 0));
    // One missing byte is enough. The load must run with withAudio false, as four audio bytes
    // would cover the gap.
    bytes.pop_back();
    EXPECT_EQ(LoadBytes(bytes, tag, false), kErrorTagBeyondFile);
    EXPECT_EQ(tag.LastResult, kErrorTagBeyondFile);
    EXPECT_EQ(tag.Frames.GetID(1), "TPE1");
}

TEST_F(Load, StartOffsetAndReloading) {
    const Bytes tagBytes = Tag(4, TextFrame(4, "TBPM", "140") + Bytes(10, 0));
    testsupport::writeBytes(path_, Bytes(100, 0x20) + tagBytes);
    Tid3v2tag a;
    ASSERT_EQ(a.LoadFromFile(path_.string(), 100), 0);
    EXPECT_EQ(a.LoadOffset, 100u);
    // Offset 0 holds filler bytes, and no search is made for the tag further on. The load after it
    // shows that a failed attempt does not spoil the object for a later one.
    EXPECT_EQ(a.LoadFromFile(path_.string(), 0), kErrorNoTag);
    ASSERT_EQ(a.LoadFromFile(path_.string(), 100), 0);
    EXPECT_EQ(a.Frames.Count(), 1u) << "a second load replaces the frames";
}

// Bytes in memory load exactly as the same bytes in a file, refusals included;
// only the file name is not taken.
TEST_F(Load, FromMemoryAsFromAFile) {
    // Unsynchronisation puts a zero between neighbouring FF bytes, nearly doubling the 73728 bytes
    // of data. The stored body is then more than twice the 64 KiB ring, so the file load has to
    // refill it.
    Bytes big = Frame(3, "PRIV", Bytes(0x12000, 0xFF)) + Frame(3, "TBPM", B({0, 0xFF, 0xE0}));
    ApplyUnsyncInPlace(big);
    // The payload need not be a complete stream, because loading keeps compressed data as it is
    // stored.
    const Bytes compressed =
        Frame(4, "TIT2", B({0x78, 0x9C, 1, 2}), 0x40, 0x4D, B({0x42, 0x81, 0, 0, 0, 40}));
    const Bytes cases[] = {
        Tag(3, TextFrame(3, "TBPM", "128") + Bytes(20, 0)),
        Tag(4, compressed + Str("MP3e") + Bytes(6, 0), 0x10),
        Tag(3, big + Bytes(10, 0), 0x80),
        Tag(4, TextFrame(4, "TBPM", "1") + B({0, 0, 0})), // ends in a frame header
        Tag(3, TextFrame(3, "T-PM", "1")),                // refused identifier
        TagHeader(2, 0),                                  // another version
        Tag(3, TextFrame(3, "TBPM", "1")) + Bytes(1, 0),  // offset 1: no tag
        B({0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 1}),          // too short for a header
    };
    for (const Bytes& bytes : cases) {
        // The three offsets reach the tag itself, a position one byte into it where no tag starts,
        // and the first position outside the data.
        for (const std::int64_t offset :
             {std::int64_t{0}, std::int64_t{1}, std::int64_t(bytes.size())}) {
            SCOPED_TRACE(::testing::PrintToString(Bytes(bytes.begin(), bytes.begin() + 10)) +
                         " at " + std::to_string(offset));
            testsupport::writeBytes(path_, bytes);
            Tid3v2tag fromFile;
            Tid3v2tag fromMemory;
            fromMemory.FileName = "before";
            const TagResult fileResult = fromFile.LoadFromFile(path_.string(), offset);
            EXPECT_EQ(fromMemory.LoadFromMemory(bytes, offset), fileResult);
            // A memory load empties the file name once the offset is accepted, even if no tag is
            // found there. An offset outside the data leaves the name as it was.
            EXPECT_EQ(fromMemory.FileName, fileResult == kErrorOffsetOutsideFile ? "before" : "");
            EXPECT_EQ(fromMemory.MajorVersion, fromFile.MajorVersion);
            EXPECT_EQ(fromMemory.HeaderFlags, fromFile.HeaderFlags);
            EXPECT_EQ(fromMemory.TagSize, fromFile.TagSize);
            EXPECT_EQ(fromMemory.PaddingSize, fromFile.PaddingSize);
            EXPECT_EQ(fromMemory.LastResult, fromFile.LastResult);
            // Must stop the test on a mismatch, since the loop below uses one count to index both
            // lists.
            ASSERT_EQ(fromMemory.Frames.Count(), fromFile.Frames.Count());
            for (std::uint32_t i = 1; i <= fromFile.Frames.Count(); ++i) {
                const TFrameRecord& a = fromMemory.Frames.Record(i);
                const TFrameRecord& b = fromFile.Frames.Record(i);
                EXPECT_EQ(a.ID, b.ID);
                EXPECT_EQ(a.Flags, b.Flags);
                EXPECT_EQ(a.DataFlags, b.DataFlags);
                EXPECT_EQ(a.DataLength, b.DataLength);
                EXPECT_EQ(a.GroupId, b.GroupId);
                EXPECT_EQ(a.EncryptionMethod, b.EncryptionMethod);
                EXPECT_EQ(a.Data, b.Data);
            }
        }
    }
}

// Frames of assorted sizes filling bodies just below, at and above the ring.
TEST_F(Load, BodiesLargerThanTheRingReadTheSame) {
    for (std::uint32_t bodySize : {0xFFFFu, 0x10000u, 0x10001u, 0x4000u * 5 + 3, 300000u}) {
        // Seeding with the body size makes a failing size repeatable.
        std::mt19937 rng(bodySize);
        Bytes body;
        std::vector<Bytes> datas;
        while (true) {
            const std::uint32_t n = rng() % 9000 + (rng() % 4 == 0 ? 20000 : 0);
            // Counts the new frame's 10-byte header and keeps at least 10 bytes free, so the list
            // always ends in padding and never in a cut header.
            if (body.size() + 10 + n + 10 > bodySize)
                break;
            Bytes data(n);
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
            body = body + Frame(3, "PRIV", data);
            datas.push_back(std::move(data));
        }
        body.resize(bodySize, 0);
        Tid3v2tag tag;
        ASSERT_EQ(LoadBytes(Tag(3, body), tag), 0) << bodySize;
        ASSERT_EQ(tag.Frames.Count(), datas.size());
        for (std::uint32_t i = 0; i < datas.size(); ++i)
            ASSERT_EQ(tag.Frames.Data(i + 1), datas[i]) << bodySize << " frame " << i;
    }
}

// A version 3 body that is unsynchronised as a whole must come out as one
// removal pass over the whole stored body would leave it, wherever the ring's
// refills fall. The stored data is dense in FF, 00 and E0 so that pairs meet
// every refill boundary, and chosen patterns sit across the first one.
TEST_F(Load, Version3UnsyncAcrossRefillsEqualsOnePass) {
    // Removal takes one zero after an FF, so FF 00 00 E0 must become FF 00 E0. A reader that
    // forgot at a refill that it had already dropped a zero would take the second one too and give
    // FF E0.
    const Bytes patterns[] = {B({0xFF, 0x00, 0x00, 0xE0}), B({0xFF, 0x00, 0xE0}),
                              B({0xFF, 0x00, 0x00, 0x00}), B({0xFF, 0x00, 0xFF, 0x00, 0xE0})};
    const std::uint8_t alphabet[] = {0xFF, 0x00, 0xE0, 0x41};
    int variant = 0;
    for (const Bytes& pattern : patterns) {
        // Shifts 0 to 5 start the pattern that many bytes before the boundary, so every gap inside
        // the longest, five-byte pattern falls on it once.
        for (std::uint32_t shift = 0; shift < 6; ++shift, ++variant) {
            std::mt19937 rng(variant);
            const Bytes small = TextFrame(3, "TIT2", "lead");
            Bytes stored(140000 + rng() % 70000);
            for (auto& b : stored)
                b = alphabet[rng() % 4];
            stored.back() = 0x41; // nothing after the frame depends on its last byte
            // Place the pattern across stored body position 0x10000 (and later ones).
            for (std::uint32_t at : {0x10000u, 0x1C000u, 0x20000u}) {
                // Turns a position in the body into an index in stored, which begins after the
                // lead frame and the 10-byte PRIV header. The pattern then starts at body position
                // at - shift.
                const std::size_t start = at - shift - small.size() - 10;
                // The strict comparison also keeps the pattern off the last byte, which must
                // remain 0x41.
                if (start + pattern.size() < stored.size())
                    std::copy(pattern.begin(), pattern.end(), stored.begin() + start);
            }
            Bytes reference = stored;
            reference.resize(RemoveUnsyncInPlace(reference));
            Bytes header = Str("PRIV");
            // With the whole tag unsynchronised, a version 3 frame size counts the bytes after
            // removal, so it comes from reference and not from stored.
            Put32(header, static_cast<std::uint32_t>(reference.size()), false);
            header = header + B({0, 0});
            // The header goes into the body without being unsynchronised, so an FF in its size
            // bytes could swallow a following zero and shift the frame.
            ASSERT_EQ(std::count(header.begin(), header.end(), 0xFF), 0);
            const Bytes body = small + header + stored + Bytes(20, 0);
            Tid3v2tag tag;
            ASSERT_EQ(LoadBytes(Tag(3, body, 0x80), tag), 0) << variant;
            ASSERT_EQ(tag.Frames.Count(), 2u) << variant;
            // The removal is finished during the load, so the frame carries no mark of pending
            // unsynchronisation.
            EXPECT_EQ(tag.Frames.GetDataFlags(2, 2), 0) << variant;
            ASSERT_EQ(tag.Frames.DataSize(2), reference.size()) << variant;
            EXPECT_TRUE(tag.Frames.Data(2) == reference) << variant;
            EXPECT_EQ(tag.PaddingSize, 20u) << variant;
        }
    }
}

TEST_F(Load, Version3UnsyncRestoresHeadersToo) {
    // The frame size bytes 00 00 00 FF are stored as 00 00 00 FF 00 before the
    // zero status byte; the extended header's padding size likewise.
    Bytes frame = Frame(3, "PRIV", Bytes(0xFF, 0xE1));
    Bytes stored = ExtHeaderV3(0xFF) + frame + Bytes(0xFF, 0);
    ApplyUnsyncInPlace(stored);
    Tid3v2tag tag;
    // 0xC0 joins unsynchronisation (0x80) with the extended header (0x40). The zeros have to be
    // removed before either header is interpreted; then the declared 255 bytes of padding match
    // those found and no warning arises.
    ASSERT_EQ(LoadBytes(Tag(3, stored, 0xC0), tag), 0);
    EXPECT_EQ(tag.PaddingSize, 0xFFu);
    ASSERT_EQ(tag.Frames.Count(), 1u);
    EXPECT_EQ(tag.Frames.Data(1), Bytes(0xFF, 0xE1));
}

TEST_F(Load, Version4KeepsFrameUnsyncUntilUsed) {
    // ApplyUnsyncInPlace stores 00 61 FF E0 as 00 61 FF 00 E0. The load must keep all five bytes,
    // and RemoveUnsync then brings back the four.
    Bytes data = B({0}) + Str("a") + B({0xFF, 0xE0});
    ApplyUnsyncInPlace(data);
    const Bytes body = Frame(4, "TIT2", data, 0, 0x02) + Bytes(10, 0);
    Tid3v2tag tag;
    ASSERT_EQ(LoadBytes(Tag(4, body, 0x80), tag), 0);
    EXPECT_EQ(tag.Frames.Data(1), data);
    // In version 4 the frame's own flag 0x02 records that its data is still unsynchronised, so the
    // work can wait until the data is needed.
    EXPECT_EQ(tag.Frames.GetDataFlags(1, 2), 0x02);
    tag.Frames.RemoveUnsync(1);
    EXPECT_EQ(tag.Frames.Data(1), B({0, 'a', 0xFF, 0xE0}));
}

TEST_F(Load, NamedPipesAreRefusedWithoutWaiting) {
    const std::filesystem::path fifo = dir_ / "pipe.mp3";
    // Opening a pipe for reading normally blocks until a writer appears. None does here, so a
    // loader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Tid3v2tag tag;
    EXPECT_EQ(tag.LoadFromFile(fifo.string(), 0), kErrorFileOpen);
}

TEST_F(Load, FilesOfTwoGibibytesAreRefused) {
    {
        // The inner scope closes the stream, which writes the header out before the file is
        // resized.
        std::ofstream out(path_, std::ios::binary);
        const Bytes header = TagHeader(3, 100);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
    }
    std::error_code ec;
    // 1 << 31 is one more than a signed 32-bit number can hold. The header is valid and its tag
    // small, so the file's length is the sole ground for refusal.
    std::filesystem::resize_file(path_, std::uintmax_t{1} << 31, ec);
    if (ec)
        GTEST_SKIP() << "cannot make a sparse 2 GiB file here: " << ec.message();
    Tid3v2tag tag;
    EXPECT_EQ(tag.LoadFromFile(path_.string(), 0), kErrorTooLarge);
    // As with the refusals at the tag header, the code is returned but not stored.
    EXPECT_EQ(tag.LastResult, 0);
}

} // namespace
} // namespace cadmira::id3v2
