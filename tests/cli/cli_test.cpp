// cadmira-cli tags and set-bpm: what they read and write, and what they say.

#include "cli_run.h"
#include "id3v2/tag.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cadmira::id3v2 {
namespace {

namespace fs = std::filesystem;
using testing::B;
using testing::Bytes;
using testing::Frame;
using testing::Tag;
using testing::TextFrame;
using testing::operator+;
using testsupport::CliRun;
using testsupport::readBytes;
using testsupport::RunCli;
using testsupport::writeBytes;

// The base64 of a name's bytes, as the JSON output gives it.
std::string Base64(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, read as four groups of six; missing bytes count as zero and
        // show as '='. The single byte 0xFF gives 0xFF0000, so indexes 63 and 48: "/w==".
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// Half a second of MP3: a tag is only ever written in front of audio.
const Bytes& Audio() {
    // Encoded once, on first use, so every caller compares against the same bytes.
    static const Bytes audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 0.5));
    return audio;
}

// Fixed bytes that cannot pass for MP3: each is 31 more than the last, modulo 256, so 0xFF is
// always followed by 0x1E. An MPEG frame header needs the top three bits of that second byte set.
Bytes NotAudio() {
    Bytes out(5000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 31);
    return out;
}

// GoogleTest builds a new fixture for each test, so each has its own directory and cannot meet
// another's files. Write returns the full path, to pass as an argument and to look for in the
// output.
class Cli : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir_ / name;
        writeBytes(p, bytes);
        return p.string();
    }
    CliRun Run(std::vector<std::string> arguments) { return RunCli(std::move(arguments)); }
    testsupport::TempDir dir_;
};

// Reads the tag through the library, not the program, so a wrong write cannot be hidden by an
// equally wrong "tags" output. The result codes are dropped: callers see only the text.
std::string TextOf(const std::string& path, std::string_view id) {
    Tid3v2tag tag;
    tag.LoadFromFile(path, 0);
    std::string text;
    tag.GetText(id, text);
    return text;
}

// Each case is one file and one run. Success means exit status 0, nothing on standard error and
// the text readable from the file; failure means status 1, the path named on standard error and
// the file left byte for byte as it was. Either way standard output is exactly one line, such as
// "0", a tab and the path.
TEST_F(Cli, SetBpmReportsOneResultPerFile) {
    struct Case {
        const char* name;
        Bytes file;
        std::string text;
        TagResult result;
    };
    const Bytes tagged =
        Tag(3, TextFrame(3, "TBPM", "100") + TextFrame(3, "TIT2", "Song")) + Audio();
    const Case cases[] = {
        {"no tag gets one", Audio(), "128.50", 0},
        {"tag keeps its other frames", tagged, "97", 0},
        {"empty text removes TBPM", tagged, "", 0},
        {"empty text, no tag: no frames", Audio(), "", kErrorNoFrames},
        {"version 2 is refused", testing::TagHeader(2, 10) + Bytes(10, 0) + Audio(), "1",
         kErrorVersion},
        {"revision 1 is refused",
         testing::TagHeader(3, 12, 0, 1) + TextFrame(3, "TBPM", "1") + Audio(), "1",
         kErrorRevision},
        {"no audio gets no tag", NotAudio(), "120", kErrorNotAudio},
        {"a tag in front of no audio is left alone", Tag(3, TextFrame(3, "TBPM", "1")) + NotAudio(),
         "120", kErrorNotAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("song.mp3", c.file);
        const CliRun o = Run({"set-bpm", c.text, path});
        EXPECT_EQ(o.out, std::to_string(c.result) + "\t" + path + "\n");
        if (Succeeded(c.result)) {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(TextOf(path, "TBPM"), c.text);
            const Bytes after = readBytes(path);
            const Bytes audio = Audio();
            // Compared from the end backwards, because the tag in front has no length known here,
            // while the audio must still be the last bytes of the file.
            EXPECT_TRUE(std::equal(audio.rbegin(), audio.rend(), after.rbegin()));
            // Picks by content the two cases that start from `tagged`: both setting and removing
            // TBPM must leave TIT2 alone.
            if (c.file == tagged) {
                EXPECT_EQ(TextOf(path, "TIT2"), "Song");
            }
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find(path), std::string::npos) << o.err;
            EXPECT_EQ(readBytes(path), c.file);
        }
    }
}

// What a failure says is what happened; and nothing a file name holds can act on
// the terminal.
TEST_F(Cli, MessagesSayWhatHappenedAndEscapeControlCharacters) {
    const std::string held = Write("held.mp3", Audio());
    const int fd = ::open(held.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The lock belongs to this one opening of the file, so the program's own opening has to
    // compete with it. It must be held until the run has ended; closing `fd` earlier would release
    // it.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // another writer
    CliRun o = Run({"set-bpm", "120", held});
    ::close(fd);
    EXPECT_EQ(o.out, std::to_string(kErrorLocked) + "\t" + held + "\n");
    EXPECT_NE(o.err.find("another program is saving the file"), std::string::npos) << o.err;

    // ESC ]0; up to BEL sets a terminal's window title, ESC [31m turns text red, and 0x9B alone is
    // the one-byte form of ESC [. In the output ESC must become the four characters \x1B.
    const std::string odd = Write("\x1B]0;owned\x07\x1B[31mred\x9B.mp3", Audio());
    o = Run({"set-bpm", "120", odd, Write("text.mp3", NotAudio())});
    EXPECT_EQ(o.out.find('\x1B'), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\\x1B]0;owned\\x07\\x1B[31mred"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("holds no MP3 audio"), std::string::npos) << o.err;
    o = Run({"tags", odd});
    EXPECT_EQ(o.out.find('\x1B'), std::string::npos) << o.out;
}

TEST_F(Cli, SetBpmJsonGoesOnWithTheNextFileAndConvertsText) {
    const std::string good = Write("good.mp3", Audio());
    const std::string locked = Write("locked.mp3", Audio());
    ::chmod(locked.c_str(), 0444);
    // The file that fails comes first, so a result for the second shows that the run went on. One
    // failure is still enough for exit status 1. The text is given in UTF-8, two bytes for the
    // accented letter.
    const CliRun o = Run({"set-bpm", "--json", "12\xC3\xA9", locked, good});
    EXPECT_EQ(o.status, 1);
    const auto json = nlohmann::json::parse(o.out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["file"], locked);
    EXPECT_EQ(json[0]["result"], kErrorFileAttributes);
    EXPECT_EQ(json[1]["result"], 0);
    EXPECT_NE(o.err.find("locked.mp3"), std::string::npos);
    EXPECT_NE(o.err.find("read-only"), std::string::npos);
    // The tag holds ISO-8859-1: one byte for the accented letter.
    EXPECT_EQ(TextOf(good, "TBPM"), "12\xE9");
    EXPECT_EQ(readBytes(locked), Audio());
}

TEST_F(Cli, TagsShowsFramesAsStoredAndTextsAsDecoded) {
    // A version 4 tag: a compressed TALB (sizes as stored), a COMM, TPE1 and TBPM.
    const std::string path = Write("song.mp3", Audio());
    {
        Tid3v2tag tag;
        tag.SetText("TALB", std::string(300, 'z'));
        tag.SetText("TPE1", "Beyonc\xE9");
        tag.SetText("TBPM", "120");
        // Added last, so it is frames[3] in the output, after TALB, TPE1 and TBPM. The body is
        // encoding 0, language "eng", an empty description ended by a zero, and the text "x".
        const std::uint32_t c = tag.Frames.Add("COMM");
        tag.Frames.Data(c) = B({0, 'e', 'n', 'g', 0, 'x'});
        tag.Frames.SetFlags(1, 2, kFormatCompression);
        ASSERT_EQ(tag.SaveToFile(path, 4, 255, -1), kResultOk);
    }
    const std::string missing = (dir_ / "missing.mp3").string();
    const std::string untagged = Write("plain.mp3", Audio());
    const CliRun o = Run({"tags", "--json", path, untagged, missing});
    EXPECT_EQ(o.status, 1); // the missing file; a file without a tag is no failure
    EXPECT_NE(o.err.find("missing.mp3"), std::string::npos);
    EXPECT_EQ(o.err.find("plain.mp3"), std::string::npos);
    const auto json = nlohmann::json::parse(o.out);
    ASSERT_EQ(json.size(), 3u);
    const auto& f = json[0];
    EXPECT_EQ(f["result"], 0);
    EXPECT_EQ(f["major_version"], 4);
    // The size in an ID3v2 header leaves out the header's own 10 bytes.
    EXPECT_EQ(f["tag_size"].get<std::uint32_t>() + 10 + Audio().size(), fs::file_size(path));
    ASSERT_EQ(f["frames"].size(), 4u);
    const auto& talb = f["frames"][0];
    EXPECT_EQ(talb["id"], "TALB");
    EXPECT_LT(talb["data_size"].get<int>(), 100); // compressed, as stored
    // Only compression was asked for above; ID3v2.4 requires a compressed frame to carry its data
    // length too, so both flags are stored.
    EXPECT_EQ(talb["format_flags"], kFormatCompression | kFormatDataLength);
    EXPECT_EQ(talb["data_flags"], kFormatCompression | kFormatDataLength);
    // The length before compression: one encoding byte and 300 letters.
    EXPECT_EQ(talb["data_length"], 301);
    EXPECT_EQ(talb["text"], std::string(300, 'z'));
    EXPECT_EQ(talb["text_code"], 0);
    EXPECT_EQ(f["frames"][1]["text"], "Beyonc\xC3\xA9"); // UTF-8 in JSON
    // The COMM is listed but has no text to show, which is null; the title below, with no TIT2 in
    // the tag, is an empty string.
    EXPECT_TRUE(f["frames"][3]["text"].is_null());
    EXPECT_EQ(f["bpm"], "120");
    EXPECT_EQ(f["artist"], "Beyonc\xC3\xA9");
    EXPECT_EQ(f["title"], "");
    EXPECT_EQ(json[1]["result"], kErrorNoTag);
    EXPECT_EQ(json[1]["frames"].size(), 0u);
    EXPECT_EQ(json[2]["result"], kErrorFileOpen);

    const CliRun readable = Run({"tags", path});
    EXPECT_EQ(readable.status, 0);
    EXPECT_NE(readable.out.find("TALB"), std::string::npos);
    EXPECT_NE(readable.out.find("BPM: 120"), std::string::npos);
}

// Each frame object shows its own text, also where two frames share an identifier; the
// row's fields show what the list would (the first TBPM).
TEST_F(Cli, TagsShowsEachFramesOwnText) {
    // The two TBPM frames differ in value and encoding, so looking texts up by identifier would
    // show "100" for both and fail at frames[2].
    const std::string path = Write(
        "twice.mp3", Tag(3, TextFrame(3, "TBPM", "100") + TextFrame(3, "TIT2", "Song") +
                                Frame(3, "TBPM", B({1, 0xFF, 0xFE, '1', 0, '4', 0, '0', 0}))) +
                         Audio());
    const CliRun o = Run({"tags", "--json", path});
    EXPECT_EQ(o.status, 0) << o.err;
    const auto frames = nlohmann::json::parse(o.out)[0]["frames"];
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]["text"], "100");
    EXPECT_EQ(frames[1]["text"], "Song");
    EXPECT_EQ(frames[2]["id"], "TBPM");
    EXPECT_EQ(frames[2]["text"], "140"); // UTF-16 with a byte order mark, decoded
    EXPECT_EQ(frames[2]["text_code"], kTextOk);
    EXPECT_EQ(nlohmann::json::parse(o.out)[0]["bpm"], "100");
}

// Artists and titles come out as written, in every script and every output; the
// frame's own "text" stays what the 8-bit read gives.
TEST_F(Cli, ArtistAndTitleAreShownAsWritten) {
    const std::string artist = "Zo\u00EB & the \u017Dlut\u00FD";
    const std::string title = "\u039C\u03AF\u03BA\u03B7\u03C2 \u041A\u0438\u043D\u043E "
                              "\u5742\u672C \U0001F3A7";
    // Encoding 1 is UTF-16 with a byte order mark. FF FE announces the low byte first, so U+017D
    // is stored as 7D 01.
    Bytes artistBody = B({1, 0xFF, 0xFE});
    for (const char16_t unit : std::u16string(u"Zo\u00EB & the \u017Dlut\u00FD")) {
        artistBody.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        artistBody.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // Encoding 3, UTF-8, exists only from ID3v2.4 on, hence the version 4 tag. The two frames thus
    // cover two encodings.
    const Bytes titleBody = B({3}) + Bytes(title.begin(), title.end());
    const std::string path = Write(
        "song.mp3", Tag(4, Frame(4, "TPE1", artistBody) + Frame(4, "TIT2", titleBody)) + Audio());

    const CliRun tags = Run({"tags", "--json", path});
    EXPECT_EQ(tags.status, 0) << tags.err;
    const auto file = nlohmann::json::parse(tags.out)[0];
    EXPECT_EQ(file["artist"], artist);
    EXPECT_EQ(file["title"], title);
    EXPECT_EQ(file["frames"][0]["text"], "Zo\u00EB & the "); // cut where Latin-1 ends
    EXPECT_EQ(file["frames"][0]["text_code"], kTextUnrepresentable);

    const CliRun json = Run({"scan", "--json", "--no-detect", dir_.path().string()});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto row = nlohmann::json::parse(json.out)[0];
    EXPECT_EQ(row["artist"], artist);
    EXPECT_EQ(row["title"], title);
    for (const char* format : {"--csv", "--jsonl"}) {
        const CliRun other = Run({"scan", format, "--no-detect", dir_.path().string()});
        EXPECT_NE(other.out.find(artist), std::string::npos) << format << other.out;
        EXPECT_NE(other.out.find(title), std::string::npos) << format << other.out;
    }
    const CliRun text = Run({"scan", "--no-detect", dir_.path().string()});
    EXPECT_NE(text.out.find(artist + '\t' + title), std::string::npos) << text.out;
}

// Names are bytes: two that differ only in bytes that are not UTF-8 print apart
// (each such byte as \xNN), and JSON carries the exact bytes beside the text.
TEST_F(Cli, NamesThatAreNotUtf8PrintApartAndJsonKeepsTheirBytes) {
    const std::string ff = Write("a\xFF.mp3", Audio());
    const std::string fe = Write("a\xFE.mp3", Audio());
    // This valid name is spelled just as the first one is printed, so json[0] and json[2] below
    // have the same "file". Only "file_bytes", present for the first and absent here, tells them
    // apart.
    const std::string plain = Write("a\\xFF.mp3", Audio()); // a backslash, x, F, F
    CliRun o = Run({"set-bpm", "120", ff, fe});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("a\\xFF.mp3\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("a\\xFE.mp3\n"), std::string::npos) << o.out;
    // Putting U+FFFD for each bad byte would make both names look the same.
    EXPECT_EQ(o.out.find("\xEF\xBF\xBD"), std::string::npos) << o.out; // no U+FFFD

    o = Run({"set-bpm", "--json", "120", ff, fe, plain});
    const auto json = nlohmann::json::parse(o.out);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["file"], (dir_ / "a\\xFF.mp3").string());
    EXPECT_EQ(json[1]["file"], (dir_ / "a\\xFE.mp3").string());
    // The bytes are those of the whole path as given, directory included.
    EXPECT_EQ(json[0]["file_bytes"], Base64(ff));
    EXPECT_EQ(json[1]["file_bytes"], Base64(fe));
    // A name that is UTF-8 is exactly its text, and has no bytes field.
    EXPECT_EQ(json[2]["file"], plain);
    EXPECT_FALSE(json[2].contains("file_bytes"));

    o = Run({"tags", "--json", ff});
    EXPECT_EQ(nlohmann::json::parse(o.out)[0]["file_bytes"], Base64(ff));
}

// Status 2 sets a wrong call apart from a file that failed, which gives 1. The calls lack a
// command, a file for "tags" and a file for "set-bpm", then name an unknown command and an unknown
// option. No x.mp3 is created here, so the option must be refused before a missing file could
// decide the status.
TEST_F(Cli, BadUsageExitsWithTwo) {
    const std::vector<std::vector<std::string>> calls = {
        {}, {"tags"}, {"set-bpm", "120"}, {"frobnicate", "x.mp3"}, {"tags", "--bogus", "x.mp3"}};
    for (const auto& arguments : calls) {
        SCOPED_TRACE(arguments.empty() ? "" : arguments[0]);
        EXPECT_EQ(Run(arguments).status, 2);
    }
}

} // namespace
} // namespace cadmira::id3v2
