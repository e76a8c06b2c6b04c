// The tempo calls of the audio layer: FX_BPM_DecodeGet and FX_BPM_Free on real MP3
// files (encoded with LAME from synthesized beats of known tempo), and the scripted
// stand-in of FakeAudio.

#include "audio/audio_engine.h"
#include "fakes/fake_audio.h"

#include "audio_fixtures.h"
#include "support/drums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cadmira::audio {
namespace {

using testsupport::Pcm;

// How the program asks: the whole span, default range, background + x2 + free source.
constexpr std::uint32_t kProgramFlags = kFxBpmBackground | kFxBpmMult2 | kFxFreeSource;

Pcm concat(Pcm a, const Pcm& b) {
    a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end());
    return a;
}

class BpmDecodeTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Pcm& pcm,
                      const testsupport::Mp3Options& options = {}) {
        return fixtures::writeMp3(dir_, name, pcm, options, {.id3v2Padding = 256}).string();
    }
    Handle open(const std::string& path) {
        const Handle h = engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode);
        EXPECT_NE(h, 0U) << path;
        return h;
    }
    // Opens, measures, frees: the program's sequence.
    float measure(const std::string& path, float start, float end) {
        const Handle h = open(path);
        const float bpm = engine_.FX_BPM_DecodeGet(h, start, end, 0, kProgramFlags, nullptr);
        EXPECT_TRUE(engine_.FX_BPM_Free(h));
        return bpm;
    }

    testsupport::TempDir dir_;
    AudioEngine engine_;
};

// Steady beats in the formats MP3 files come in, through the real decoding path.
TEST_F(BpmDecodeTest, MeasuresSteadyBeatsInEveryFormat) {
    using namespace testsupport;
    struct Case {
        std::string name;
        double bpm;
        Pcm pcm;
        Mp3Options options;
    };
    const std::vector<Case> cases = {
        {"stereo 44.1 kHz", 128.0, drumTrack(rockPattern(), 128.0, 20.0, 44100, 2), {}},
        {"mono 44.1 kHz", 90.0, clickTrack(90.0, 20.0, 44100, 1), {}},
        {"48 kHz", 150.0, drumTrack(swingPattern(), 150.0, 20.0, 48000, 2), {}},
        {"32 kHz", 140.0, clickTrack(140.0, 20.0, 32000, 2), {}},
        {"MPEG-2 22.05 kHz",
         100.0,
         drumTrack(rockPattern(), 100.0, 20.0, 22050, 2),
         {.bitrateKbps = 64}},
        {"MPEG-2.5 8 kHz",
         120.0,
         drumTrack(rockPattern(), 120.0, 20.0, 8000, 1),
         {.bitrateKbps = 24}},
        {"VBR", 174.0, drumTrack(rockPattern(), 174.0, 20.0, 44100, 2), {.vbr = true}},
    };
    for (const auto& c : cases) {
        const std::string path = write("beat.mp3", c.pcm, c.options);
        EXPECT_NEAR(measure(path, 0.0f, 45.0f), c.bpm, 0.05) << c.name;
        EXPECT_EQ(engine_.ErrorGetCode(), kErrorOk) << c.name;
    }
}

// Only the span asked for is measured: 8 s of silence, then 16 s of beats.
TEST_F(BpmDecodeTest, MeasuresOnlyTheSpan) {
    const Pcm pcm = concat(testsupport::silence(8.0), testsupport::clickTrack(132.0, 16.0));
    const std::string path = write("late.mp3", pcm);
    struct Case {
        std::string name;
        float start;
        float end;
        double expected;
    };
    const std::vector<Case> cases = {
        {"the silent start only", 0.0f, 7.5f, 0.0},   {"from the first beat", 8.0f, 24.0f, 132.0},
        {"end beyond the file", 9.0f, 600.0f, 132.0}, {"zero span", 10.0f, 10.0f, 0.0},
        {"reversed span", 12.0f, 10.0f, 0.0},         {"start past the end", 30.0f, 45.0f, 0.0},
    };
    for (const auto& c : cases) {
        const double bpm = measure(path, c.start, c.end);
        if (c.expected == 0.0) {
            EXPECT_EQ(bpm, 0.0) << c.name;
        } else {
            EXPECT_NEAR(bpm, c.expected, 0.05) << c.name;
        }
    }
}

TEST_F(BpmDecodeTest, NoTempoInSilenceOrTooLittleAudio) {
    EXPECT_EQ(measure(write("silence.mp3", testsupport::silence(10.0)), 0.0f, 45.0f), 0.0f);
    // One second holds two beats: not enough to show a period.
    EXPECT_EQ(measure(write("short.mp3", testsupport::clickTrack(120.0, 1.0)), 0.0f, 45.0f), 0.0f);
    // Under three seconds, but six beats: measured.
    EXPECT_NEAR(measure(write("short.mp3", testsupport::clickTrack(140.0, 2.8)), 0.0f, 45.0f),
                140.0, 0.5);
}

TEST_F(BpmDecodeTest, ProgressRisesToOneHundred) {
    const Handle h = open(write("beat.mp3", testsupport::clickTrack(120.0, 12.0)));
    std::vector<float> seen;
    engine_.FX_BPM_DecodeGet(h, 0.0f, 45.0f, 0, kProgramFlags, [&](Handle from, float percent) {
        EXPECT_EQ(from, h);
        seen.push_back(percent);
    });
    ASSERT_GE(seen.size(), 3U);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()); // strictly rising
    EXPECT_EQ(seen.back(), 100.0f);
    EXPECT_TRUE(engine_.FX_BPM_Free(h));
}

// A range given in the call moves the answer to the level inside it; the details of
// each measurement stay with the handle until FX_BPM_Free.
TEST_F(BpmDecodeTest, RangeInTheCallAndItsDetails) {
    const Handle h = open(write("slow.mp3", testsupport::clickTrack(70.0, 20.0)));
    BpmDetail detail;
    EXPECT_FALSE(engine_.FX_BPM_GetDetail(h, detail)); // nothing measured yet
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);

    EXPECT_NEAR(engine_.FX_BPM_DecodeGet(h, 0.0f, 45.0f, bpmRangeWord(100, 180), 0, nullptr), 140.0,
                0.05);
    ASSERT_TRUE(engine_.FX_BPM_GetDetail(h, detail));
    EXPECT_NEAR(detail.bpm, 140.0, 0.05);
    EXPECT_GT(detail.confidence, 0.5f);
    EXPECT_LT(detail.confidence, 1.0f);
    EXPECT_NEAR(detail.alternative, 105.0, 0.05); // the other level in 100..180

    EXPECT_NEAR(engine_.FX_BPM_DecodeGet(h, 0.0f, 45.0f, 0, 0, nullptr), 70.0, 0.05);
    ASSERT_TRUE(engine_.FX_BPM_GetDetail(h, detail));
    EXPECT_NEAR(detail.bpm, 70.0, 0.05);
    EXPECT_GT(detail.confidence, 0.0f);
    EXPECT_LE(detail.confidence, 1.0f);
    EXPECT_GT(detail.alternative, 0.0f);

    // A refused range: no tempo, and the details of the last call are gone.
    EXPECT_EQ(engine_.FX_BPM_DecodeGet(h, 0.0f, 45.0f, bpmRangeWord(180, 100), 0, nullptr), 0.0f);
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorIllegalParam);
    ASSERT_TRUE(engine_.FX_BPM_GetDetail(h, detail));
    EXPECT_EQ(detail.bpm, 0.0f);
    EXPECT_EQ(detail.confidence, 0.0f);
    EXPECT_EQ(detail.alternative, 0.0f);

    EXPECT_TRUE(engine_.FX_BPM_Free(h));
    EXPECT_FALSE(engine_.FX_BPM_GetDetail(h, detail));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);
    EXPECT_TRUE(engine_.StreamFree(h)); // without kFxFreeSource the stream stays
}

TEST_F(BpmDecodeTest, HandlesAndRelease) {
    // An invalid handle: 0 and the handle error, both calls.
    EXPECT_EQ(engine_.FX_BPM_DecodeGet(0, 0.0f, 45.0f, 0, kProgramFlags, nullptr), 0.0f);
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);
    EXPECT_EQ(engine_.FX_BPM_DecodeGet(4711, 0.0f, 45.0f, 0, kProgramFlags, nullptr), 0.0f);
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);
    EXPECT_FALSE(engine_.FX_BPM_Free(0));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);

    // With kFxFreeSource the stream goes with the detection; a second release is
    // harmless. Also when the measurement itself found nothing (zero span).
    const std::string path = write("beat.mp3", testsupport::clickTrack(120.0, 6.0));
    for (const float end : {45.0f, 0.0f}) {
        const Handle h = open(path);
        engine_.FX_BPM_DecodeGet(h, 0.0f, end, 0, kProgramFlags, nullptr);
        EXPECT_TRUE(engine_.FX_BPM_Free(h));
        EXPECT_EQ(engine_.ChannelGetLength(h), QWord(-1));
        EXPECT_FALSE(engine_.StreamFree(h));
        EXPECT_FALSE(engine_.FX_BPM_Free(h));
        EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);
    }
}

// A module has no MPEG file behind it; its own rendering is measured.
TEST_F(BpmDecodeTest, ModulesAreReadThroughTheirChannel) {
    const auto path = dir_ / "tune.mod";
    testsupport::writeBytes(path, fixtures::tinyModule(256));
    const Handle h =
        engine_.MusicLoad(false, path.string(), 0, 0, kMusicDecode | kMusicPrescan | kMusicRamp, 0);
    ASSERT_NE(h, 0U);
    const float bpm = engine_.FX_BPM_DecodeGet(h, 0.0f, 45.0f, 0, kProgramFlags, nullptr);
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorOk);
    EXPECT_GE(bpm, 0.0f);
    EXPECT_TRUE(engine_.FX_BPM_Free(h));
    EXPECT_FALSE(engine_.MusicFree(h));
}

TEST(FakeAudioBpm, ScriptedResultAndRelease) {
    FakeAudio fake;
    fake.scriptFile(
        "a.mp3", {.seconds = 60.0, .bpm = 98.5f, .bpmConfidence = 0.6f, .bpmAlternative = 65.7f});
    const Handle h = fake.StreamCreateFile(false, "a.mp3", 0, 0, kStreamDecode);
    std::vector<float> progress;
    EXPECT_EQ(fake.FX_BPM_DecodeGet(h, 0.0f, 45.0f, 0, kProgramFlags,
                                    [&](Handle, float p) { progress.push_back(p); }),
              98.5f);
    EXPECT_EQ(progress.back(), 100.0f);
    BpmDetail detail;
    ASSERT_TRUE(fake.FX_BPM_GetDetail(h, detail));
    EXPECT_EQ(detail.bpm, 98.5f);
    EXPECT_EQ(detail.confidence, 0.6f);
    EXPECT_EQ(detail.alternative, 65.7f);
    EXPECT_EQ(fake.FX_BPM_DecodeGet(h, 0.0f, 0.0f, 0, kProgramFlags, nullptr), 0.0f);
    ASSERT_TRUE(fake.FX_BPM_GetDetail(h, detail));
    EXPECT_EQ(detail.bpm, 0.0f);
    EXPECT_EQ(detail.alternative, 0.0f);
    EXPECT_TRUE(fake.FX_BPM_Free(h));
    EXPECT_TRUE(fake.openHandles().empty());
    EXPECT_FALSE(fake.FX_BPM_Free(h));
    EXPECT_EQ(fake.FX_BPM_DecodeGet(h, 0.0f, 45.0f, 0, kProgramFlags, nullptr), 0.0f);
    EXPECT_EQ(fake.ErrorGetCode(), kErrorHandle);
}

} // namespace
} // namespace cadmira::audio
