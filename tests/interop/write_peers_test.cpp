// Tags we write are read back by TagLib and mutagen with the same frames and
// texts; setting TBPM on files tagged by other writers changes TBPM and nothing
// else: the other frames, the bytes behind the tag and the decoded audio stay.

#include "id3v2/format.h"
#include "id3v2/tag.h"
#include "interop/peer_shell.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"
#include "support/temp_dir.h"

#if CADMIRA_HAVE_ROW_TAG
#include "jobs/row_tag.h"
#endif

#include <gtest/gtest.h>
#include <mpg123.h>

#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cadmira::id3v2 {
namespace {

namespace fs = std::filesystem;
using interop::Capture;
using interop::HaveProgram;
using interop::Quote;
using interop::RunShell;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

bool HaveMutagen() {
    return RunShell("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1");
}

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Errors join the output, so a script failure shows up as lines in the failed comparison instead
// of an unexplained empty list.
Lines MutagenDump(const fs::path& file) {
    return SplitLines(
        Capture("/usr/bin/python3 " CADMIRA_WRITE_PEERS_SCRIPT " dump " + Quote(file) + " 2>&1"));
}

// TagLib's view in the same shape: version, then ID<TAB>text for text frames.
Lines TagLibDump(const fs::path& file) {
    Lines lines;
    TagLib::MPEG::File f(file.c_str(), false);
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(false);
    if (tag == nullptr)
        return lines;
    lines.push_back("version\t" + std::to_string(tag->header()->majorVersion()));
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        std::string line(frame->frameID().data(), frame->frameID().size());
        if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
            text != nullptr && line != "TXXX") {
            // false asks for Latin-1 bytes rather than UTF-8, the form the expected lines are in.
            line += "\t" + text->toString().to8Bit(false);
        }
        lines.push_back(line);
    }
    return lines;
}

// The bytes behind the tag at the start of the file (a version 4 footer included).
Bytes BehindTag(const Bytes& file) {
    // A file that is too short for a header or does not begin with ID3 has no tag, so the whole of
    // it counts as behind.
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3')
        return file;
    // The size has seven bits in each byte and leaves out the 10-byte header: 00 00 02 01 is 2 *
    // 128 + 1 = 257, so the tag ends at 267. Padding is part of that size, so it may change
    // without changing the result.
    std::size_t end = ReadSevenBit(std::span<const std::uint8_t, 4>(file.data() + 6, 4)) + 10;
    if (file[3] == 4 && (file[5] & kHeaderFooter) != 0)
        end += 10;
    // The clamp turns a size that points past the end of the file into an empty result.
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(std::min(end, file.size())),
                 file.end());
}

// The decoded samples, as a player would get them.
std::vector<short> DecodePcm(const fs::path& file) {
    // Stays empty when mpg123 cannot be set up or cannot open the file; the caller asserts against
    // that, as two empty lists would compare equal.
    std::vector<short> pcm;
    mpg123_init();
    int err = 0;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> h(mpg123_new(nullptr, &err),
                                                               mpg123_delete);
    if (!h)
        return pcm;
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(h.get(), file.c_str()) != MPG123_OK)
        return pcm;
    unsigned char buffer[16384];
    for (;;) {
        std::size_t done = 0;
        const int rc = mpg123_read(h.get(), buffer, sizeof buffer, &done);
        const auto* s = reinterpret_cast<const short*>(buffer);
        // The samples are taken before rc is looked at, because the read that reports the end can
        // still deliver some. done counts bytes, and mpg123's default output is 16-bit samples.
        pcm.insert(pcm.end(), s, s + done / sizeof(short));
        // MPG123_NEW_FORMAT announces the stream's format before the first samples and is no end;
        // stopping there would leave pcm empty.
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_close(h.get());
    return pcm;
}

TagResult SetBpm(const fs::path& file, const std::string& text) {
#if CADMIRA_HAVE_ROW_TAG
    return jobs::SaveRowBpm(file.string(), text);
#else
    Tid3v2tag tag;
    // The load brings in the other frames; without it the save would write a tag with TBPM alone.
    tag.LoadFromFile(file.string(), 0);
    tag.SetText("TBPM", text);
    return tag.SaveToFile(file.string(), 255, 255, -1);
#endif
}

// The bare MP3 is kept in memory. Tests write it to a file afresh for each case and may compare
// the bytes behind the tag with it.
class WriteInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testsupport::TempDir>();
        mp3_ = testsupport::encodeMp3(testsupport::clickTrack(120, 2.0));
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::unique_ptr<testsupport::TempDir> dir_;
    static Bytes mp3_;
};
std::unique_ptr<testsupport::TempDir> WriteInterop::dir_;
Bytes WriteInterop::mp3_;

// unsync and compression are asked for frame by frame, extended and crc for the tag as a whole.
// The CRC is stored in the extended header, so a row with crc also sets extended.
struct Feature {
    const char* name;
    bool unsync;
    bool compression;
    bool extended;
    bool crc;
};

// Saves the same five frames as versions 3 and 4 with six feature sets, 12 rounds in all, and
// reads the files back with TagLib and mutagen, where they can, and with our own loader.
TEST_F(WriteInterop, PeersReadWhatWeWrite) {
    if (!HaveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const Feature features[] = {
        {"plain", false, false, false, false},      {"unsync", true, false, false, false},
        {"compression", false, true, false, false}, {"extended header", false, false, true, false},
        {"crc", false, false, true, true},          {"everything", true, true, true, true},
    };
    // Texts with 0xFF bytes next to 0x00 and 0xE0 make unsynchronisation insert
    // bytes. (Not at the very end: mutagen refuses to undo a version 4 frame's
    // unsynchronisation when its data ends in 0xFF, which gets no 0x00 after it.)
    const std::string title = "Caf\xE9 \xFF\xE0 del Mar \xFF!";
    // Long enough to pass the 100-byte threshold below, so TALB is the one frame that gets
    // compressed.
    const std::string album(150, 'a');
    for (const int version : {3, 4}) {
        for (const Feature& feature : features) {
            SCOPED_TRACE(std::to_string(version) + " " + feature.name);
            const fs::path file = (*dir_) / "ours.mp3";
            testsupport::writeBytes(file, mp3_);
            Tid3v2tag tag;
            tag.SetText("TIT2", title);
            tag.SetText("TPE1", "Beyonc\xE9");
            tag.SetText("TALB", album);
            tag.SetText("TBPM", "120.50");
            const std::uint32_t comm = tag.Frames.Add("COMM");
            // The raw body of a comment: encoding 0, language eng, an empty description with its
            // terminator, then the text. The length is given because the zeros would otherwise end
            // the literal: 1 + 3 + 1 + 13 = 18.
            const std::string comment = std::string("\0eng\0written by us", 18);
            tag.Frames.Data(comm).assign(comment.begin(), comment.end());
            // Runs after the last frame has been added, so COMM gets its flags too.
            for (std::uint32_t i = 1; i <= tag.Frames.Count(); ++i) {
                std::uint8_t wish = 0;
                if (feature.unsync)
                    wish |= kFormatUnsync;
                if (feature.compression && tag.Frames.DataSize(i) > 100)
                    wish |= kFormatCompression;
                tag.Frames.SetFlags(i, 2, wish);
            }
            tag.SetExtendedHeader(feature.extended);
            tag.SetCrcPresent(feature.crc);
            ASSERT_EQ(tag.SaveToFile(file.string(), static_cast<std::uint8_t>(version), 255, -1),
                      kResultOk);

            // In the order of adding, so a save that reorders frames fails as well. COMM stands
            // alone because TagLibDump gives a text only for text frames.
            const Lines expected = {"version\t" + std::to_string(version),
                                    "TIT2\t" + title,
                                    "TPE1\tBeyonc\xE9",
                                    "TALB\t" + album,
                                    "TBPM\t120.50",
                                    "COMM"};
            // Two peer limitations with standard version 3 extended headers (whose
            // size field does not count itself): TagLib 1.13 skips the wrong number
            // of bytes and finds no frames; mutagen reads the tag body that many
            // bytes too far, into the audio's sync bytes, and then gives up undoing
            // unsynchronisation. Our own reader and the other peer read these tags.
            const bool tagLibReads = !(version == 3 && feature.extended);
            // TagLib is thus left out of three of the 12 rounds, version 3 with "extended header",
            // "crc" and "everything"; mutagen only of the last, the one that has unsync as well.
            const bool mutagenReads = !(version == 3 && feature.extended && feature.unsync);
            if (tagLibReads) {
                EXPECT_EQ(TagLibDump(file), expected);
            }
            if (mutagenReads) {
                Lines fromMutagen = MutagenDump(file);
                ASSERT_EQ(fromMutagen.size(), expected.size())
                    << ::testing::PrintToString(fromMutagen);
                EXPECT_EQ(fromMutagen.back().rfind("COMM\tCOMM(", 0), 0u) << fromMutagen.back();
                EXPECT_NE(fromMutagen.back().find("written by us"), std::string::npos);
                fromMutagen.back() = "COMM";
                EXPECT_EQ(fromMutagen, expected);
            }
            Tid3v2tag reread;
            ASSERT_EQ(reread.LoadFromFile(file.string(), 0), kResultOk);
            std::string text;
            reread.GetText("TIT2", text);
            EXPECT_EQ(text, title);
            reread.GetText("TALB", text);
            EXPECT_EQ(text, album);
            EXPECT_EQ(BehindTag(testsupport::readBytes(file)), mp3_);
        }
    }
}

struct Writer {
    const char* name;
    std::string program; // must be installed
    std::function<bool(const fs::path&)> write;
};

// Each writer tags a fresh copy; the file's frames, decoded audio and bytes behind the tag are
// recorded, then the tempo is set twice and all three are compared again.
TEST_F(WriteInterop, SetBpmChangesOnlyTbpmInFilesOfOtherWriters) {
    const std::string artist = Quote("Beyonc\xC3\xA9 \xC3\x9Cnal");
    const std::string script = "/usr/bin/python3 " CADMIRA_WRITE_PEERS_SCRIPT;
    const Writer writers[] = {
        {"mutagen v3", "",
         [&](const fs::path& f) { return RunShell(script + " tag " + Quote(f) + " 3"); }},
        {"mutagen v4", "",
         [&](const fs::path& f) { return RunShell(script + " tag " + Quote(f) + " 4"); }},
        {"eyeD3 v3", "eyeD3",
         [&](const fs::path& f) {
             return RunShell("eyeD3 --quiet --no-color --to-v2.3 -a " + artist +
                             " -t Title --bpm 99 -c 'a comment' " + Quote(f) + " >/dev/null 2>&1");
         }},
        {"eyeD3 v4", "eyeD3",
         [&](const fs::path& f) {
             return RunShell("eyeD3 --quiet --no-color --to-v2.4 -a " + artist +
                             " -t Title --bpm 99 -c 'a comment' " + Quote(f) + " >/dev/null 2>&1");
         }},
        {"id3v2 tool", "id3v2",
         [&](const fs::path& f) {
             return RunShell("id3v2 -a " + artist +
                             " -t Title --TBPM 99 -c 'note':'a comment':'eng' " + Quote(f) +
                             " >/dev/null 2>&1");
         }},
        {"ffmpeg v3", "ffmpeg",
         [&](const fs::path& f) {
             // write_id3v1 puts a second tag at the end of the file, so BehindTag also shows
             // whether that one survives.
             const std::string out = f.string() + ".out.mp3";
             return RunShell("ffmpeg -v error -y -i " + Quote(f) +
                             " -c copy -id3v2_version 3 -write_id3v1 1 -metadata artist=" + artist +
                             " -metadata title=Title -metadata TBPM=99 " + Quote(out)) &&
                    RunShell("mv " + Quote(out) + " " + Quote(f));
         }},
        {"ffmpeg v4", "ffmpeg",
         [&](const fs::path& f) {
             // No TBPM is given here, so this file takes the path where the frame is added instead
             // of replaced.
             const std::string out = f.string() + ".out.mp3";
             return RunShell("ffmpeg -v error -y -i " + Quote(f) +
                             " -c copy -id3v2_version 4 -metadata artist=" + artist +
                             " -metadata title=Title " + Quote(out)) &&
                    RunShell("mv " + Quote(out) + " " + Quote(f));
         }},
    };
    // MutagenDump is the judge for every writer, so without it the whole test is skipped; another
    // missing tool costs only its own rows.
    if (!HaveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        if (!w.program.empty() && !HaveProgram(w.program)) {
            std::printf("skipping %s: %s is not installed\n", w.name, w.program.c_str());
            continue;
        }
        const fs::path file = (*dir_) / "theirs.mp3";
        testsupport::writeBytes(file, mp3_);
        ASSERT_TRUE(w.write(file));
        const Bytes before = testsupport::readBytes(file);
        const Lines framesBefore = MutagenDump(file);
        const std::vector<short> pcmBefore = DecodePcm(file);
        ASSERT_FALSE(pcmBefore.empty());

        // The second value is set on the file our first save produced, but still compared with the
        // state before both. Where the writer put 99, the text first grows to 128.25 and then
        // shrinks to 97.
        for (const char* bpm : {"128.25", "97"}) {
            ASSERT_LT(SetBpm(file, bpm), 0x100);
            const Bytes after = testsupport::readBytes(file);
            EXPECT_EQ(BehindTag(after), BehindTag(before));
            EXPECT_EQ(DecodePcm(file), pcmBefore);
            // An existing TBPM must be replaced in its place and a new one must come last, so the
            // order of frames is tested too.
            Lines expected;
            bool sawBpm = false;
            for (const std::string& line : framesBefore) {
                if (line.rfind("TBPM\t", 0) == 0) {
                    expected.push_back(std::string("TBPM\t") + bpm);
                    sawBpm = true;
                } else {
                    expected.push_back(line);
                }
            }
            if (!sawBpm)
                expected.push_back(std::string("TBPM\t") + bpm);
            Lines framesAfter = MutagenDump(file);
            // Saving writes version 3 or 4 as loaded; mutagen sees the same version.
            EXPECT_EQ(framesAfter, expected);
        }
    }
}

} // namespace
} // namespace cadmira::id3v2
