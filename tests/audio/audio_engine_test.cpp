#include "audio/audio_engine.h"

#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace cadmira::audio {
namespace {

using namespace std::chrono_literals;
using testsupport::Pcm;

constexpr std::uint32_t kModuleFlags = kMusicDecode | kMusicPrescan | kMusicRamp;

// Polls until the condition holds or the time is up (playback runs on SDL's thread).
template <class F> bool eventually(F condition, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class AudioEngineTest : public ::testing::Test {
protected:
    std::string mp3(const std::string& name, double seconds, int rate = 44100, int channels = 2) {
        return fixtures::writeMp3(dir_, name,
                                  testsupport::clickTrack(120.0, seconds, rate, channels), {},
                                  {.id3v2Padding = 512})
            .string();
    }
    std::string module() {
        const auto path = dir_ / "tune.mod";
        testsupport::writeBytes(path, fixtures::tinyModule());
        return path.string();
    }

    testsupport::TempDir dir_;
    AudioEngine engine_;
};

TEST_F(AudioEngineTest, StartUpCalls) {
    EXPECT_EQ(engine_.GetVersion() >> 16, 0x0203U);
    EXPECT_TRUE(engine_.SetConfig(kConfigUpdatePeriod, 20));
    EXPECT_TRUE(engine_.SetConfig(kConfigBuffer, 60));
    EXPECT_FALSE(engine_.SetConfig(99, 1));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorIllegalParam);

    EXPECT_FALSE(engine_.Free());
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorInit);
    EXPECT_FALSE(engine_.Init(999, 44100, 0, nullptr));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorDevice);

    ASSERT_TRUE(engine_.Init(-1, 44100, 0, nullptr));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorOk);
    // Period 20 ms at 44.1 kHz: 882 frames, the nearest power of two is 1024.
    EXPECT_EQ(engine_.outputBufferFrames(), 1024);
    EXPECT_FALSE(engine_.Init(-1, 44100, 0, nullptr));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorAlready);
    EXPECT_TRUE(engine_.Free());
}

TEST_F(AudioEngineTest, LengthPositionAndSecondsOfADecodeStream) {
    const auto path = mp3("a.mp3", 2.0, 48000, 1);
    const Handle h = engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode);
    ASSERT_NE(h, 0U) << engine_.ErrorGetCode();
    const QWord length = engine_.ChannelGetLength(h);
    EXPECT_NEAR(static_cast<double>(length), 2.0 * 48000 * 2, 1152 * 2);
    EXPECT_NEAR(engine_.ChannelBytes2Seconds(h, length), 2.0F, 0.03F);
    EXPECT_FLOAT_EQ(engine_.ChannelBytes2Seconds(h, 96000), 1.0F);

    EXPECT_EQ(engine_.ChannelGetPosition(h), 0U);
    EXPECT_TRUE(engine_.ChannelSetPosition(h, 48001)); // rounded down to a whole frame
    EXPECT_EQ(engine_.ChannelGetPosition(h), 48000U);
    EXPECT_FALSE(engine_.ChannelSetPosition(h, length + 2));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorPosition);
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePlaying); // decoding has not ended

    // Decode streams work without an output device and are never played.
    EXPECT_FALSE(engine_.ChannelPlay(h, false));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorNotAvailable);
    EXPECT_TRUE(engine_.StreamFree(h));
}

TEST_F(AudioEngineTest, FilesThatAreNotAudioGiveNoHandle) {
    const auto text = dir_ / "notes.mp3";
    testsupport::writeBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    std::filesystem::create_directory(dir_ / "folder.mp3");
    struct Case {
        std::string path;
        int code;
    };
    for (const Case& c : {Case{text.string(), kErrorFileFormat},
                          Case{(dir_ / "folder.mp3").string(), kErrorFileOpen},
                          Case{(dir_ / "missing.mp3").string(), kErrorFileOpen}}) {
        EXPECT_EQ(engine_.StreamCreateFile(false, c.path, 0, 0, kStreamDecode), 0U) << c.path;
        EXPECT_EQ(engine_.ErrorGetCode(), c.code) << c.path;
        EXPECT_EQ(engine_.MusicLoad(false, c.path, 0, 0, kModuleFlags, 0), 0U) << c.path;
        EXPECT_EQ(engine_.ErrorGetCode(), c.code) << c.path;
    }
    // A playable stream needs the device.
    EXPECT_EQ(engine_.StreamCreateFile(false, mp3("a.mp3", 0.5), 0, 0, 0), 0U);
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorInit);
}

TEST_F(AudioEngineTest, ReleasingIsHarmlessAndHandlesAreNotReused) {
    const auto path = mp3("a.mp3", 0.5);
    const Handle first = engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode);
    ASSERT_NE(first, 0U);
    EXPECT_FALSE(engine_.MusicFree(first)); // a stream is not released as a module
    EXPECT_TRUE(engine_.StreamFree(first));
    for (const Handle h : {first, Handle{0}}) {
        EXPECT_FALSE(engine_.StreamFree(h));
        EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);
        EXPECT_FALSE(engine_.MusicFree(h));
        EXPECT_EQ(engine_.ChannelGetLength(h), static_cast<QWord>(-1));
        EXPECT_EQ(engine_.ChannelIsActive(h), kActiveStopped);
        EXPECT_LT(engine_.ChannelBytes2Seconds(h, 100), 0.0F);
    }
    const Handle second = engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode);
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0U);
}

TEST_F(AudioEngineTest, PlayPauseStopAndTheEnd) {
    ASSERT_TRUE(engine_.SetConfig(kConfigUpdatePeriod, 20));
    ASSERT_TRUE(engine_.SetConfig(kConfigBuffer, 60));
    ASSERT_TRUE(engine_.Init(-1, 44100, 0, nullptr));
    // 48 kHz mono plays on the 44.1 kHz stereo device, converted.
    const Handle h = engine_.StreamCreateFile(false, mp3("a.mp3", 1.0, 48000, 1), 0, 0, 0);
    ASSERT_NE(h, 0U) << engine_.ErrorGetCode();
    const QWord length = engine_.ChannelGetLength(h);
    EXPECT_TRUE(engine_.ChannelSetAttributes(h, -1, 50, -101));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActiveStopped);
    EXPECT_FALSE(engine_.ChannelPause(h));

    ASSERT_TRUE(engine_.ChannelPlay(h, false));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePlaying);
    ASSERT_TRUE(eventually([&] { return engine_.ChannelGetPosition(h) > 9600; }));

    ASSERT_TRUE(engine_.ChannelPause(h));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePaused);
    const QWord paused = engine_.ChannelGetPosition(h);
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(engine_.ChannelGetPosition(h), paused);

    ASSERT_TRUE(engine_.ChannelPlay(h, false)); // resumes
    ASSERT_TRUE(eventually([&] { return engine_.ChannelGetPosition(h) > paused; }));
    ASSERT_TRUE(engine_.ChannelStop(h));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActiveStopped);
    const QWord stopped = engine_.ChannelGetPosition(h);
    EXPECT_GT(stopped, paused);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(engine_.ChannelGetPosition(h), stopped); // stop does not rewind

    // Played to its end, the stream stops by itself and stays at its end.
    ASSERT_TRUE(engine_.ChannelSetPosition(h, length - 9600));
    ASSERT_TRUE(engine_.ChannelPlay(h, false));
    ASSERT_TRUE(eventually([&] { return engine_.ChannelIsActive(h) == kActiveStopped; }));
    EXPECT_EQ(engine_.ChannelGetPosition(h), length);

    // Restart plays from the start.
    ASSERT_TRUE(engine_.ChannelPlay(h, true));
    EXPECT_LT(engine_.ChannelGetPosition(h), 20000U);
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePlaying);
    EXPECT_TRUE(engine_.StreamFree(h));
    EXPECT_TRUE(engine_.Free());
}

TEST_F(AudioEngineTest, AttributesAreCheckedAndKeptWhereAsked) {
    const Handle h = engine_.StreamCreateFile(false, mp3("a.mp3", 0.3), 0, 0, kStreamDecode);
    ASSERT_NE(h, 0U);
    EXPECT_TRUE(engine_.ChannelSetAttributes(h, -1, 0, -101));
    EXPECT_TRUE(engine_.ChannelSetAttributes(h, -1, 100, -101));
    for (const auto& [frequency, volume, pan] :
         {std::tuple{-1, 101, -101}, {-1, -2, -101}, {-1, 50, 101}, {50, 50, -101}}) {
        EXPECT_FALSE(engine_.ChannelSetAttributes(h, frequency, volume, pan));
        EXPECT_EQ(engine_.ErrorGetCode(), kErrorIllegalParam);
    }
}

TEST_F(AudioEngineTest, ModulesLoadWithTheirLengthAndPlay) {
    const auto path = module();
    const Handle decode = engine_.MusicLoad(false, path, 0, 0, kModuleFlags, 0);
    ASSERT_NE(decode, 0U) << engine_.ErrorGetCode();
    // 64 rows of one tick (20 ms): 1.28 s of 44.1 kHz stereo.
    EXPECT_NEAR(engine_.ChannelBytes2Seconds(decode, engine_.ChannelGetLength(decode)), 1.28F,
                0.05F);
    EXPECT_FALSE(engine_.StreamFree(decode)); // a module is not released as a stream
    EXPECT_TRUE(engine_.MusicFree(decode));
    // A module is no MPEG stream.
    EXPECT_EQ(engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode), 0U);
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorFileFormat);

    ASSERT_TRUE(engine_.Init(-1, 44100, 0, nullptr));
    const Handle played = engine_.MusicLoad(false, path, 0, 0, 0, 0);
    ASSERT_NE(played, 0U);
    ASSERT_TRUE(engine_.ChannelPlay(played, false));
    EXPECT_TRUE(eventually([&] { return engine_.ChannelGetPosition(played) > 0; }));
    EXPECT_TRUE(engine_.Free()); // releases what is still open
    EXPECT_FALSE(engine_.MusicFree(played));
}

// The worker decodes its channels while the UI thread plays another one.
TEST_F(AudioEngineTest, DecodingOnOneThreadWhilePlayingOnAnother) {
    ASSERT_TRUE(engine_.Init(-1, 44100, 0, nullptr));
    const auto path = mp3("a.mp3", 1.0);
    const Handle playing = engine_.StreamCreateFile(false, path, 0, 0, 0);
    ASSERT_NE(playing, 0U);
    ASSERT_TRUE(engine_.ChannelPlay(playing, false));
    std::atomic<int> opened{0};
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) {
            const Handle h = engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode);
            if (h != 0 && engine_.ChannelGetLength(h) > 0) {
                ++opened;
            }
            engine_.ChannelSetPosition(h, 44100);
            engine_.StreamFree(h);
        }
    });
    for (int i = 0; i < 20; ++i) {
        engine_.ChannelSetAttributes(playing, -1, i * 5, -101);
        engine_.ChannelGetPosition(playing);
        std::this_thread::sleep_for(2ms);
    }
    worker.join();
    EXPECT_EQ(opened.load(), 10);
    EXPECT_TRUE(engine_.StreamFree(playing));
    EXPECT_TRUE(engine_.Free());
}

} // namespace
} // namespace cadmira::audio
