#include "audio/audio_library.h"
#include "audio/mpeg_probe.h"
#include "audio/mpeg_stream.h"

#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace cadmira::audio {
namespace {

using testsupport::Mp3Options;
using testsupport::Pcm;

TEST(FrameHeader, DecodesTheFieldsThatDecideTheFrameLength) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        int version, layer, rate, channels, frameBytes;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 3, 44100, 2, 417}, // 128 kbit/s
        {{0xFF, 0xFB, 0x92, 0xC4}, 1, 3, 44100, 1, 418}, // padded, mono
        {{0xFF, 0xF3, 0x84, 0x44}, 2, 3, 24000, 2, 192}, // MPEG-2, 64 kbit/s
        {{0xFF, 0xE3, 0x18, 0xC4}, 25, 3, 8000, 1, 72},  // MPEG-2.5, 8 kbit/s
        {{0xFF, 0xFD, 0xA4, 0x04}, 1, 2, 48000, 2, 576}, // layer II, 192 kbit/s
    };
    for (const Case& c : cases) {
        const auto h = parseFrameHeader(c.bytes);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->layer, c.layer);
        EXPECT_EQ(h->rate, c.rate);
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->frameBytes, c.frameBytes);
    }
    // Reserved version, reserved layer, bad bitrate, reserved rate.
    for (const std::array<std::uint8_t, 4> bad :
         {std::array<std::uint8_t, 4>{0xFF, 0xEB, 0x90, 0x64},
          {0xFF, 0xF9, 0x90, 0x64},
          {0xFF, 0xFB, 0xF0, 0x64},
          {0xFF, 0xFB, 0x9C, 0x64}}) {
        EXPECT_FALSE(parseFrameHeader(bad).has_value());
    }
    // Free format: valid, its length left to the stream.
    const auto free = parseFrameHeader(std::array<std::uint8_t, 4>{0xFF, 0xFB, 0x02, 0x64});
    ASSERT_TRUE(free.has_value());
    EXPECT_TRUE(free->freeFormat);
    EXPECT_EQ(free->frameBytes, 0);
    EXPECT_EQ(free->padding, 1);
}

struct LengthCase {
    const char* name;
    int rate;
    int channels;
    Mp3Options options;
    fixtures::Wrapping wrapping;
};

class StreamLength : public ::testing::TestWithParam<LengthCase> {};

// The length reported is exact: it equals what decoding the whole stream gives,
// and, with the encoder's info frame, what was encoded.
TEST_P(StreamLength, MatchesTheDecodedAndTheEncodedAudio) {
    const LengthCase& c = GetParam();
    testsupport::TempDir dir;
    const Pcm pcm = testsupport::clickTrack(120.0, 1.5, c.rate, c.channels);
    const auto path = fixtures::writeMp3(dir, "a.mp3", pcm, c.options, c.wrapping);

    int error = kErrorOk;
    auto stream = MpegStream::open(path.string(), 0, 0, DecodeFormat{}, error);
    ASSERT_NE(stream, nullptr) << "error " << error;
    EXPECT_EQ(stream->rate(), c.rate);
    EXPECT_EQ(stream->channels(), c.channels);
    const std::uint64_t length = stream->lengthFrames();

    std::vector<std::int16_t> buffer(4096 * 2);
    std::uint64_t decoded = 0;
    while (const std::size_t n = stream->read(buffer)) {
        decoded += n;
    }
    EXPECT_EQ(decoded, length);
    EXPECT_EQ(stream->tell(), decoded);

    const auto encoded = static_cast<std::int64_t>(pcm.frames());
    if (c.options.writeXingHeader) {
        // The info frame's delay and padding make the decoded audio what was encoded.
        EXPECT_LE(std::abs(static_cast<std::int64_t>(length) - encoded), 1152);
    } else {
        // Without it the decoder cannot tell the encoder's delay and padding from audio.
        EXPECT_GE(static_cast<std::int64_t>(length), encoded);
        EXPECT_LE(static_cast<std::int64_t>(length) - encoded, 3 * 1152);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StreamLength,
    ::testing::Values(
        LengthCase{"Mono44kCbr", 44100, 1, {.bitrateKbps = 64}, {}},
        LengthCase{"Stereo48kVbr", 48000, 2, {.vbr = true}, {}},
        LengthCase{"Stereo44kCbrNoInfoFrame", 44100, 2, {.writeXingHeader = false}, {}},
        LengthCase{
            "Stereo48kVbrNoInfoFrame", 48000, 2, {.vbr = true, .writeXingHeader = false}, {}},
        LengthCase{"TaggedBothEnds", 44100, 2, {}, {.id3v2Padding = 2000, .id3v1 = true}},
        LengthCase{"JunkAfterTag", 48000, 1, {}, {.id3v2Padding = 100, .junkBeforeAudio = 3000}},
        // What the decoder plays is audio: a stream without bitrates in its
        // headers, and one far behind zero padding outside the tag.
        LengthCase{"FreeFormat", 44100, 2, {.bitrateKbps = 200, .freeFormat = true}, {}},
        LengthCase{
            "FarBehindTheTag", 44100, 2, {}, {.id3v2Padding = 100, .junkBeforeAudio = 400'000}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags around the audio are no part of it: the same audio with and without them
// decodes to the same samples.
TEST(MpegStream, TagsAroundTheAudioDoNotChangeTheSamples) {
    testsupport::TempDir dir;
    const Pcm pcm = testsupport::clickTrack(100.0, 1.0, 44100, 2);
    const auto plain = fixtures::writeMp3(dir, "plain.mp3", pcm, {});
    const auto tagged =
        fixtures::writeMp3(dir, "tagged.mp3", pcm, {}, {.id3v2Padding = 4096, .id3v1 = true});
    auto decodeAll = [](const std::filesystem::path& path) {
        int error = kErrorOk;
        auto stream = MpegStream::open(path.string(), 0, 0, DecodeFormat{}, error);
        std::vector<std::int16_t> all;
        std::vector<std::int16_t> buffer(2048);
        while (stream) {
            const std::size_t n = stream->read(buffer);
            if (n == 0) {
                break;
            }
            all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(n * 2));
        }
        return all;
    };
    const auto a = decodeAll(plain);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, decodeAll(tagged));
}

TEST(MpegStream, SeeksToTheSampleAsked) {
    testsupport::TempDir dir;
    const auto path = fixtures::writeMp3(dir, "a.mp3", testsupport::clickTrack(90.0, 2.0), {});
    int error = kErrorOk;
    auto stream = MpegStream::open(path.string(), 0, 0, DecodeFormat{}, error);
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> straight(2 * 1000);
    std::vector<std::int16_t> skipped(2 * 1000);
    std::vector<std::int16_t> sink(2 * 50000);
    ASSERT_EQ(stream->read(sink), 50000U);
    ASSERT_EQ(stream->read(straight), 1000U);
    ASSERT_TRUE(stream->seek(50000));
    EXPECT_EQ(stream->tell(), 50000U);
    ASSERT_EQ(stream->read(skipped), 1000U);
    EXPECT_EQ(straight, skipped);
}

TEST(MpegStream, ReducedMonoFloatFormatForMeasuring) {
    testsupport::TempDir dir;
    const auto path = fixtures::writeMp3(dir, "a.mp3", testsupport::clickTrack(90.0, 1.0), {});
    int error = kErrorOk;
    const DecodeFormat format{
        .sample = DecodeFormat::Sample::Float32, .mono = true, .reducedRate = true};
    auto stream = MpegStream::open(path.string(), 0, 0, format, error);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->rate(), 11025);
    EXPECT_EQ(stream->channels(), 1);
    std::vector<float> buffer(4096);
    std::uint64_t frames = 0;
    while (const std::size_t n = stream->readFloat(buffer)) {
        frames += n;
    }
    EXPECT_NEAR(static_cast<double>(frames), 11025.0, 300.0);
}

// A file cut off after encoding (an interrupted copy) keeps the info frame of the
// whole; its length is what it holds, not what the info frame promised.
TEST(MpegStream, ACutOffFileReportsTheLengthItHas) {
    testsupport::TempDir dir;
    auto bytes = testsupport::encodeMp3(testsupport::clickTrack(120.0, 4.0), {});
    bytes.resize(bytes.size() / 2);
    testsupport::writeBytes(dir / "cut.mp3", bytes);
    int error = kErrorOk;
    auto stream = MpegStream::open((dir / "cut.mp3").string(), 0, 0, DecodeFormat{}, error);
    ASSERT_NE(stream, nullptr);
    const std::uint64_t length = stream->lengthFrames();
    std::vector<std::int16_t> buffer(8192);
    std::uint64_t decoded = 0;
    while (const std::size_t n = stream->read(buffer)) {
        decoded += n;
    }
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(decoded), 1152.0);
    EXPECT_NEAR(static_cast<double>(decoded), 2.0 * 44100, 2 * 1152.0);
}

// Only bytes in which several frames chain count as MPEG audio; everything else
// is refused with a code, so it is never "measured".
TEST(MpegStream, RefusesWhatIsNotMpegAudio) {
    testsupport::TempDir dir;
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(64 * 1024);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(rng());
    }
    // Noise that starts with one valid header but no chain behind it.
    std::vector<std::uint8_t> oneHeader = noise;
    oneHeader[0] = 0xFF;
    oneHeader[1] = 0xFB;
    oneHeader[2] = 0x90;
    oneHeader[3] = 0x64;
    const std::string text = "Dies ist keine Musik.\nThis is a text file, not audio.\n";
    // Sync words everywhere, as in a file of 0xFF bytes.
    const std::vector<std::uint8_t> allOnes(8192, 0xFF);
    const auto tagOnly = fixtures::id3v2Tag(5000);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int code;
    };
    const Case cases[] = {
        {"noise.mp3", noise, kErrorFileFormat},
        {"one-header.mp3", oneHeader, kErrorFileFormat},
        {"text.mp3", {text.begin(), text.end()}, kErrorFileFormat},
        {"empty.mp3", {}, kErrorFileFormat},
        {"ff.mp3", allOnes, kErrorFileFormat},
        {"tag-only.mp3", tagOnly, kErrorFileFormat},
    };
    for (const Case& c : cases) {
        testsupport::writeBytes(dir / c.name, c.bytes);
        int error = kErrorOk;
        EXPECT_EQ(MpegStream::open((dir / c.name).string(), 0, 0, DecodeFormat{}, error), nullptr)
            << c.name;
        EXPECT_EQ(error, c.code) << c.name;
    }
    std::filesystem::create_directory(dir / "folder.mp3");
    // A named pipe is refused at once, never waited on for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    for (const char* name : {"folder.mp3", "missing.mp3", "pipe.mp3"}) {
        int error = kErrorOk;
        EXPECT_EQ(MpegStream::open((dir / name).string(), 0, 0, DecodeFormat{}, error), nullptr);
        EXPECT_EQ(error, kErrorFileOpen) << name;
    }
}

} // namespace
} // namespace cadmira::audio

namespace cadmira::audio {
namespace {

// Audio behind a long stretch of other bytes is found where a long run of frames
// shows it is audio; the same bytes without the audio are still refused.
TEST(MpegStream, AudioFarBehindOtherBytesIsFoundOnlyByALongChain) {
    testsupport::TempDir dir;
    std::mt19937 rng(11);
    std::vector<std::uint8_t> noise(1024 * 1024);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(rng());
    }
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 2.0, 44100, 2));
    std::vector<std::uint8_t> far = noise;
    far.insert(far.end(), audio.begin(), audio.end());
    testsupport::writeBytes(dir / "far.mp3", far);
    testsupport::writeBytes(dir / "noise.mp3", noise);
    int error = kErrorOk;
    const auto stream = MpegStream::open((dir / "far.mp3").string(), 0, 0, DecodeFormat{}, error);
    ASSERT_NE(stream, nullptr) << error;
    EXPECT_EQ(stream->layout().audioStart, noise.size());
    EXPECT_EQ(MpegStream::open((dir / "noise.mp3").string(), 0, 0, DecodeFormat{}, error), nullptr);
    EXPECT_EQ(error, kErrorFileFormat);
}

// A damaged stretch inside the audio (here 8 KiB of noise between two halves) is
// skipped; decoding goes on with the frames behind it.
TEST(MpegStream, DecodesPastADamagedStretch) {
    testsupport::TempDir dir;
    const Mp3Options options{.writeXingHeader = false};
    const auto first = testsupport::encodeMp3(testsupport::clickTrack(120.0, 2.0), options);
    const auto second = testsupport::encodeMp3(testsupport::clickTrack(120.0, 2.0), options);
    std::vector<std::uint8_t> bytes = first;
    std::mt19937 rng(3);
    for (int i = 0; i < 8192; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(rng()));
    }
    bytes.insert(bytes.end(), second.begin(), second.end());
    testsupport::writeBytes(dir / "damaged.mp3", bytes);

    int error = kErrorOk;
    auto stream = MpegStream::open((dir / "damaged.mp3").string(), 0, 0, DecodeFormat{}, error);
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> buffer(8192);
    std::uint64_t frames = 0;
    while (const std::size_t n = stream->read(buffer)) {
        frames += n;
    }
    EXPECT_GT(frames, static_cast<std::uint64_t>(3.9 * 44100));
    // The length scan goes past the damage too (frame for frame it may differ a little).
    EXPECT_NEAR(static_cast<double>(stream->lengthFrames()), static_cast<double>(frames), 2 * 1152);
}

} // namespace
} // namespace cadmira::audio
