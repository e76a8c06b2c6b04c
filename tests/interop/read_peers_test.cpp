// Tags written by other writers (mutagen, eyeD3, the id3v2 tool, ffmpeg's
// muxer, TagLib) are read by our loader; every frame identifier, size and text
// must match what TagLib and mutagen read from the same file.

#include "id3v2/tag.h"
#include "interop/peer_shell.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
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
using testsupport::TempDir;

// Latin-1 bytes, the form GetText is compared in below. The command-line writers are handed the
// same words in UTF-8, so the single byte E9 here is the pair C3 A9 there.
const std::string kArtist = "Beyonc\xE9 \xDCnal"; // Latin-1
const std::string kTitle = "Caf\xE9 del Mar";

const char* Python() {
    return "/usr/bin/python3";
}

bool HaveMutagen() {
    return RunShell(std::string(Python()) + " -c 'import mutagen' >/dev/null 2>&1");
}

// One frame as a reader sees it. ReadWithTagLib and ReadWithUs both fill this shape, so the test
// can compare the two lists field by field.
struct FrameView {
    std::string id;
    std::uint32_t size = 0;
    bool isText = false;
    std::string text; // Latin-1; "!" + prefix when the text holds a wider character
};

// TagLib's view: frames in file order, their header sizes and their texts.
std::vector<FrameView> ReadWithTagLib(const fs::path& path, int& version) {
    std::vector<FrameView> out;
    TagLib::MPEG::File file(path.c_str(), false);
    // Without the create flag a file that has no tag gives null; the list is then empty and
    // version keeps the caller's value.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (tag == nullptr)
        return out;
    version = static_cast<int>(tag->header()->majorVersion());
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        FrameView v;
        v.id = std::string(frame->frameID().data(), frame->frameID().size());
        v.size = frame->size();
        // TagLib's class for TXXX derives from TextIdentificationFrame, so the cast alone would
        // accept TXXX and its identifier has to be tested as well.
        if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
            text != nullptr && v.id != "TXXX") {
            v.isText = true;
            const TagLib::StringList values = text->fieldList();
            // Only the first value of a multi-value frame is compared, and a frame without values
            // counts as empty text.
            const TagLib::String first = values.isEmpty() ? TagLib::String() : values.front();
            for (const wchar_t c : first.toWString()) {
                // The mark goes before the characters collected so far. The TALB text that
                // WriteWithTagLib writes begins with U+0141, so nothing has been collected yet and
                // the result is a bare "!".
                if (static_cast<std::uint32_t>(c) > 0xFF) {
                    v.text = "!" + v.text;
                    break;
                }
                v.text.push_back(static_cast<char>(c));
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

// Our view, taken the same way.
std::vector<FrameView> ReadWithUs(Tid3v2tag& tag) {
    std::vector<FrameView> out;
    // Frame numbers start at 1 and run up to and including Count().
    for (std::uint32_t i = 1; i <= tag.Frames.Count(); ++i) {
        FrameView v;
        v.id = tag.Frames.GetID(i);
        v.size = tag.Frames.DataSize(i);
        out.push_back(v);
    }
    for (auto& v : out) {
        if (!IsTextFrameId(v.id))
            continue;
        v.isText = true;
        // GetText is asked by identifier, not by number, so the comparison presumes that no sample
        // has two text frames with the same identifier.
        const TextResult code = tag.GetText(v.id, v.text);
        if (code == kTextUnrepresentable)
            v.text = "!" + v.text;
    }
    return out;
}

// One row of the writer matrix. writer, version and feature also make up the file name and the
// test name, so together they must be unique.
struct Sample {
    std::string writer;
    int version;
    std::string feature;
    bool hasPicture;
    // Writes the tag into the file (which holds the bare MP3); false on failure.
    std::function<bool(const fs::path& file, const fs::path& picture)> write;
    std::string needs; // program that must be present
};

class ReadPeers : public ::testing::TestWithParam<Sample> {
protected:
    // Runs once for the whole suite. The samples share this bare MP3 and picture, and each test
    // works on its own copy of the MP3.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        mp3_ = (*dir_) / "base.mp3";
        testsupport::writeBytes(mp3_, testsupport::encodeMp3(testsupport::clickTrack(120, 1.0)));
        picture_ = (*dir_) / "cover.jpg";
        // A noisy picture compresses badly, so the tag outgrows the loader's 64 KiB ring.
        if (!HaveProgram("ffmpeg") ||
            !RunShell("ffmpeg -v error -y -f lavfi -i 'testsrc=size=640x480,noise=alls=90:allf=t' "
                      "-frames:v 1 -q:v 2 " +
                      Quote(picture_))) {
            // Fallback: JPEG start and end markers around 200000 filler bytes, 200006 in all, well
            // over 64 KiB. The product wraps at 32 bits and its top byte is kept, so i = 1 gives
            // 0x9E and i = 2 gives 0x3C; the bytes are the same on each run.
            std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
            for (int i = 0; i < 200000; ++i)
                jpeg.push_back(static_cast<std::uint8_t>(i * 2654435761u >> 24));
            jpeg.push_back(0xFF);
            jpeg.push_back(0xD9);
            testsupport::writeBytes(picture_, jpeg);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<TempDir> dir_;
    static fs::path mp3_;
    static fs::path picture_;
};

std::unique_ptr<TempDir> ReadPeers::dir_;
fs::path ReadPeers::mp3_;
fs::path ReadPeers::picture_;

// Builds the tag in memory and writes it in one save. An empty picture path leaves the APIC frame
// out.
bool WriteWithTagLib(const fs::path& file, const fs::path& picture, int version,
                     TagLib::String::Type encoding) {
    TagLib::MPEG::File f(file.c_str(), false);
    // true creates the tag, since the base MP3 has none.
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
    auto text = [&](const char* id, const std::string& latin1) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, encoding);
        frame->setText(TagLib::String(latin1, TagLib::String::Latin1));
        tag->addFrame(frame); // the tag owns its frames
    };
    text("TPE1", kArtist);
    text("TIT2", kTitle);
    text("TBPM", "128");
    // Latin-1 cannot hold U+0141 or U+017A, so this frame is written only in the wider encodings,
    // where it exercises the "!" mark in both readers.
    if (encoding != TagLib::String::Latin1) {
        auto* album = new TagLib::ID3v2::TextIdentificationFrame("TALB", encoding);
        album->setText(TagLib::String(L"\u0141\u00F3d\u017A"));
        tag->addFrame(album);
    }
    auto* comment = new TagLib::ID3v2::CommentsFrame(encoding);
    comment->setLanguage("eng");
    comment->setText("written by TagLib");
    tag->addFrame(comment);
    if (!picture.empty()) {
        std::vector<std::uint8_t> bytes = testsupport::readBytes(picture);
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame();
        apic->setMimeType("image/jpeg");
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        apic->setPicture(
            TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        tag->addFrame(apic);
    }
    // StripOthers drops tags of other kinds, so the file carries ID3v2 alone.
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                  version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
}

// Writes one sample with its peer, loads the file with Tid3v2tag, and compares the frames first
// with TagLib, then with mutagen if present, and last with the texts that were put in.
TEST_P(ReadPeers, FramesMatchThePeers) {
    const Sample& s = GetParam();
    if (!s.needs.empty() && !HaveProgram(s.needs))
        GTEST_SKIP() << s.needs << " is not installed";
    if (s.writer == "mutagen" && !HaveMutagen())
        GTEST_SKIP() << "mutagen is not installed";

    const fs::path file =
        (*dir_) / (s.writer + "-v" + std::to_string(s.version) + "-" + s.feature + ".mp3");
    // The peer changes this copy; mp3_ must stay bare for the next sample.
    fs::copy_file(mp3_, file, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(s.write(file, s.hasPicture ? picture_ : fs::path())) << "writing with " << s.writer;

    Tid3v2tag tag;
    const TagResult result = tag.LoadFromFile(file.string(), 0);
    ASSERT_TRUE(Succeeded(result)) << "result " << std::hex << result;
    EXPECT_EQ(tag.MajorVersion, s.version);

    int taglibVersion = 0;
    const std::vector<FrameView> theirs = ReadWithTagLib(file, taglibVersion);
    const std::vector<FrameView> ours = ReadWithUs(tag);
    EXPECT_EQ(taglibVersion, s.version);
    // An assertion, because the loop indexes both lists with one counter.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + " " + ours[i].id);
        EXPECT_EQ(ours[i].id, theirs[i].id);
        EXPECT_EQ(ours[i].size, theirs[i].size);
        EXPECT_EQ(ours[i].isText, theirs[i].isText);
        EXPECT_EQ(ours[i].text, theirs[i].text);
    }

    // The script must print one line for each text frame, identifier, tab and text, in frame order
    // and with the same "!" mark. Other frames are left out of this check.
    if (HaveMutagen()) {
        std::string expected;
        for (const auto& v : ours)
            if (v.isText)
                expected += v.id + "\t" + v.text + "\n";
        EXPECT_EQ(Capture(std::string(Python()) + " " + CADMIRA_READ_PEERS_SCRIPT + " dump " +
                          Quote(file)),
                  expected);
    }

    // Two readers could agree on a wrong text, so these three are also held against the values the
    // writers were given.
    std::string text;
    EXPECT_EQ(tag.GetText("TBPM", text), kTextOk);
    EXPECT_EQ(text, "128");
    tag.GetText("TPE1", text);
    EXPECT_EQ(text, kArtist);
    tag.GetText("TIT2", text);
    EXPECT_EQ(text, kTitle);
    if (s.hasPicture) {
        EXPECT_GT(tag.TagSize, 0x10000u) << "the picture must take the loader past its ring";
    }
    std::printf("[ matrix   ] %s v2.%d %s: read OK (%u frames, tag %u bytes)\n", s.writer.c_str(),
                s.version, s.feature.c_str(), tag.Frames.Count(), tag.TagSize + 10);
}

std::string Script() {
    return std::string(Python()) + " " + CADMIRA_READ_PEERS_SCRIPT;
}

// encoding is the ID3v2 text encoding number: 0 for Latin-1, 1 for UTF-16, 3 for UTF-8. The lambda
// captures by value because it runs after this function has returned.
Sample Mutagen(int version, int encoding, const std::string& feature, bool picture) {
    return {"mutagen",
            version,
            feature,
            picture,
            [=](const fs::path& file, const fs::path& pic) {
                // The script gets a picture argument either way; a dash means none.
                return RunShell(Script() + " write " + Quote(file) + " " + std::to_string(version) +
                                " " + std::to_string(encoding) + " " +
                                (pic.empty() ? std::string("-") : Quote(pic)));
            },
            ""};
}

// UTF-8 text exists only from version 2.4 on, so the version 2.3 sample uses UTF-16. The texts are
// wrapped in fs::path only because Quote takes a path.
Sample EyeD3(int version) {
    return {"eyeD3",
            version,
            "latin1+picture",
            true,
            [=](const fs::path& file, const fs::path& pic) {
                return RunShell("eyeD3 --quiet --no-color " +
                                std::string(version == 3 ? "--to-v2.3" : "--to-v2.4") +
                                " --encoding " + (version == 3 ? "utf16" : "utf8") + " -a " +
                                Quote(fs::path("Beyonc\xC3\xA9 \xC3\x9Cnal")) + " -t " +
                                Quote(fs::path("Caf\xC3\xA9 del Mar")) +
                                " --bpm 128 -c 'written by eyeD3' --add-image " + Quote(pic) +
                                ":FRONT_COVER " + Quote(file) + " >/dev/null 2>&1");
            },
            "eyeD3"};
}

// The picture path is ignored: hasPicture is false, so the test passes an empty one.
Sample Id3v2Tool() {
    return {"id3v2-tool",
            3,
            "latin1",
            false,
            [](const fs::path& file, const fs::path&) {
                return RunShell("id3v2 -2 -a " + Quote(fs::path("Beyonc\xC3\xA9 \xC3\x9Cnal")) +
                                " -t " + Quote(fs::path("Caf\xC3\xA9 del Mar")) +
                                " --TBPM 128 -c 'note':'written by id3v2':'eng' " + Quote(file) +
                                " >/dev/null 2>&1");
            },
            "id3v2"};
}

Sample Ffmpeg(int version) {
    return {"ffmpeg",
            version,
            "picture",
            true,
            [=](const fs::path& file, const fs::path& pic) {
                // ffmpeg cannot write to the file it is reading, so the result goes to a second
                // name and is moved over the original only if ffmpeg succeeded. The second name
                // ends in .mp3 because ffmpeg picks the muxer by extension.
                const fs::path out = file.string() + ".out.mp3";
                return RunShell(
                           "ffmpeg -v error -y -i " + Quote(file) + " -i " + Quote(pic) +
                           " -map 0 -map 1 -c copy -id3v2_version " + std::to_string(version) +
                           " -metadata artist=" + Quote(fs::path("Beyonc\xC3\xA9 \xC3\x9Cnal")) +
                           " -metadata title=" + Quote(fs::path("Caf\xC3\xA9 del Mar")) +
                           " -metadata TBPM=128 -metadata:s:v title=cover"
                           " -metadata:s:v comment='Cover (front)' " +
                           Quote(out)) &&
                       RunShell("mv " + Quote(out) + " " + Quote(file));
            },
            "ffmpeg"};
}

Sample TagLibWriter(int version, TagLib::String::Type encoding, const std::string& feature,
                    bool picture) {
    return {"taglib",
            version,
            feature,
            picture,
            [=](const fs::path& file, const fs::path& pic) {
                return WriteWithTagLib(file, pic, version, encoding);
            },
            ""};
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ReadPeers,
    ::testing::Values(Mutagen(3, 0, "latin1", false), Mutagen(3, 1, "utf16+picture", true),
                      Mutagen(4, 1, "utf16", false), Mutagen(4, 3, "utf8+picture", true), EyeD3(3),
                      EyeD3(4), Id3v2Tool(), Ffmpeg(3), Ffmpeg(4),
                      TagLibWriter(3, TagLib::String::Latin1, "latin1", false),
                      TagLibWriter(3, TagLib::String::UTF16, "utf16+picture", true),
                      TagLibWriter(4, TagLib::String::UTF8, "utf8+picture", true),
                      TagLibWriter(4, TagLib::String::UTF16, "utf16", false)),
    [](const ::testing::TestParamInfo<Sample>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "mutagen", 3
        // and "utf16+picture" become mutagen_v3_utf16_picture.
        std::string name = info.param.writer + "_v" + std::to_string(info.param.version) + "_" +
                           info.param.feature;
        // isalnum needs the cast: a negative char would be undefined behaviour.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace cadmira::id3v2
