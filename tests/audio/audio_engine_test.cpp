/*
 * Drives a real AudioEngine through its public calls and checks return values, error codes,
 * positions and, in one test, the samples that reach the output. The fixture gives each test a new
 * engine and a temporary directory, into which the test writes the MP3 or module it opens. Decode
 * channels work before Init, while playable ones need Init first. ErrorGetCode is read right after
 * the call it belongs to, since a later call can replace the code. Playback moves on in another
 * thread, so tests poll for progress and sleep only to show that nothing moves.
 */
#include "audio/audio_engine.h"

#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace cadmira::audio {
namespace {

using namespace std::chrono_literals;
using testsupport::Pcm;

// Includes the decode flag, so modules opened with these flags need no output device; a module
// that is to be played is loaded with 0 instead.
constexpr std::uint32_t kModuleFlags = kMusicDecode | kMusicPrescan | kMusicRamp;

// Polls until the condition holds or the time is up (playback runs on SDL's thread).
template <class F> bool eventually(F condition, std::chrono::milliseconds limit = 3s) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // One last look after the time is up, so a thread that overslept the limit still sees a
    // condition that came true meanwhile.
    return condition();
}

// googletest builds a new object for each test, so settings, handles and files do not carry over.
// Members are destroyed in reverse order: engine_ goes first, while dir_ still exists.
class AudioEngineTest : public ::testing::Test {
protected:
    // Clicks at 120 BPM behind an ID3v2 tag with 512 bytes of padding, so opening such a file also
    // means getting past data that is not audio.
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

// The order of the calls matters: Free and the unknown device must fail before the engine is
// initialised, the second Init because it already is.
TEST_F(AudioEngineTest, StartUpCalls) {
    // Only the high 16 bits are compared, so the low half of the version may differ.
    EXPECT_EQ(engine_.GetVersion() >> 16, 0x0203U);
    EXPECT_TRUE(engine_.SetConfig(kConfigUpdatePeriod, 20));
    EXPECT_TRUE(engine_.SetConfig(kConfigBuffer, 60));
    EXPECT_FALSE(engine_.SetConfig(99, 1));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorIllegalParam);

    EXPECT_FALSE(engine_.Free());
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorInit);
    EXPECT_FALSE(engine_.Init(999, 44100, 0, nullptr));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorDevice);

    // Success must also clear the error code that the refused device left behind.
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
    // A mono frame has 2 bytes, so 2 s are 2.0 * 48000 * 2 = 192000 bytes. The tolerance is one
    // MPEG frame of 1152 samples, because the encoder works in whole frames.
    EXPECT_NEAR(static_cast<double>(length), 2.0 * 48000 * 2, 1152 * 2);
    EXPECT_NEAR(engine_.ChannelBytes2Seconds(h, length), 2.0F, 0.03F);
    EXPECT_FLOAT_EQ(engine_.ChannelBytes2Seconds(h, 96000), 1.0F);

    EXPECT_EQ(engine_.ChannelGetPosition(h), 0U);
    EXPECT_TRUE(engine_.ChannelSetPosition(h, 48001)); // rounded down to a whole frame
    EXPECT_EQ(engine_.ChannelGetPosition(h), 48000U);
    // Two bytes past the end is a whole mono frame, so rounding down cannot bring the position
    // back into range.
    EXPECT_FALSE(engine_.ChannelSetPosition(h, length + 2));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorPosition);
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePlaying); // decoding has not ended

    // Decode streams work without an output device and are never played.
    EXPECT_FALSE(engine_.ChannelPlay(h, false));
    EXPECT_EQ(engine_.ErrorGetCode(), kErrorNotAvailable);
    EXPECT_TRUE(engine_.StreamFree(h));
}

TEST_F(AudioEngineTest, FilesThatAreNotAudioGiveNoHandle) {
    // The content decides, not the name: text that can be opened gives the format error, a folder
    // or a missing file the open error.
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
        // Both loaders must give the same code for the same path.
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
    // A freed handle and 0 must behave alike: releases fail, the length is all ones, the state is
    // stopped and the seconds are negative.
    for (const Handle h : {first, Handle{0}}) {
        EXPECT_FALSE(engine_.StreamFree(h));
        EXPECT_EQ(engine_.ErrorGetCode(), kErrorHandle);
        EXPECT_FALSE(engine_.MusicFree(h));
        EXPECT_EQ(engine_.ChannelGetLength(h), static_cast<QWord>(-1));
        EXPECT_EQ(engine_.ChannelIsActive(h), kActiveStopped);
        EXPECT_LT(engine_.ChannelBytes2Seconds(h, 100), 0.0F);
    }
    // Opening the same file right after the release is where a reused number would show. With a
    // new number, a caller's stale handle cannot reach the new stream.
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
    // Only the volume is set; -1 for the frequency and -101 for the pan lie outside their ranges
    // and leave those two as they are.
    EXPECT_TRUE(engine_.ChannelSetAttributes(h, -1, 50, -101));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActiveStopped);
    // Pausing needs a channel that is playing, and this one has not been started.
    EXPECT_FALSE(engine_.ChannelPause(h));

    ASSERT_TRUE(engine_.ChannelPlay(h, false));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePlaying);
    // Positions count bytes of the 48 kHz mono source, not of the converted output: 9600 bytes are
    // 4800 frames, or 0.1 s.
    ASSERT_TRUE(eventually([&] { return engine_.ChannelGetPosition(h) > 9600; }));

    ASSERT_TRUE(engine_.ChannelPause(h));
    EXPECT_EQ(engine_.ChannelIsActive(h), kActivePaused);
    // Read after the pause has returned, when the playback thread may no longer move it. The 80 ms
    // below span several 20 ms periods, so a late move would show.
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
    // The stream stood at its end, about 96000 bytes. A position below 20000 (about 0.2 s)
    // therefore proves the rewind, with room for what was mixed between the two calls.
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
    // Each row has one value out of range: volume above 100, volume below the -1 that keeps it,
    // pan above 100, and a frequency of 50.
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
    // Free has already ended the handle, so releasing it again only fails.
    EXPECT_FALSE(engine_.MusicFree(played));
}

// End to end through SDL's disk driver, which writes what the device would play:
// the stream arrives at the device at the volume set.
TEST_F(AudioEngineTest, WhatIsPlayedReachesTheDeviceAtTheVolumeSet) {
    const auto raw = dir_ / "device.raw";
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the same variable.
    const std::optional<std::string> restore =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ASSERT_TRUE(engine_.SetConfig(kConfigUpdatePeriod, 20));
    // The result is only stored here, since an ASSERT would leave the test before the driver
    // variable is put back.
    const bool initialised = engine_.Init(-1, 44100, 0, nullptr);
    if (restore) {
        setenv("SDL_AUDIODRIVER", restore->c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    ASSERT_TRUE(initialised) << engine_.ErrorGetCode();

    const auto tone =
        fixtures::writeMp3(dir_, "tone.mp3", testsupport::sineTone(1000.0, 0.6, 44100, 2, 0.5), {});
    const Handle h = engine_.StreamCreateFile(false, tone.string(), 0, 0, 0);
    ASSERT_NE(h, 0U);
    ASSERT_TRUE(engine_.ChannelSetAttributes(h, -1, 25, -101));
    ASSERT_TRUE(engine_.ChannelPlay(h, false));
    ASSERT_TRUE(eventually([&] { return engine_.ChannelIsActive(h) == kActiveStopped; }));
    ASSERT_TRUE(engine_.Free()); // closes the device and its file

    const auto bytes = testsupport::readBytes(raw);
    // The file is taken as bare 16-bit interleaved stereo without a header, in the byte order of
    // the machine.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // The loudest stretch of 0.2 s: the tone at a quarter of its 0.5 amplitude.
    const std::size_t window = 2 * 8820;
    ASSERT_GT(samples.size(), window);
    double best = 0.0;
    // Steps of 1024 whole frames, about 23 ms, keep every window starting on a left sample.
    for (std::size_t start = 0; start + window <= samples.size(); start += 2 * 1024) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            // Summed as double, because three squares of full-scale samples would already overflow
            // a 32-bit int.
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        best = std::max(best, std::sqrt(sum / static_cast<double>(window)));
    }
    // The RMS of a sine is its amplitude over the root of 2, here about 2896. Full volume would
    // give four times that, far outside the 10 % tolerance.
    const double expected = 0.25 * 0.5 * 32767.0 / std::sqrt(2.0);
    EXPECT_NEAR(best, expected, 0.1 * expected);
}

// The worker decodes its channels while the UI thread plays another one.
TEST_F(AudioEngineTest, DecodingOnOneThreadWhilePlayingOnAnother) {
    ASSERT_TRUE(engine_.Init(-1, 44100, 0, nullptr));
    const auto path = mp3("a.mp3", 1.0);
    const Handle playing = engine_.StreamCreateFile(false, path, 0, 0, 0);
    ASSERT_NE(playing, 0U);
    ASSERT_TRUE(engine_.ChannelPlay(playing, false));
    // The worker counts its successes instead of asserting, since a failed ASSERT would only leave
    // the lambda; the total is checked after the join.
    std::atomic<int> opened{0};
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) {
            const Handle h = engine_.StreamCreateFile(false, path, 0, 0, kStreamDecode);
            if (h != 0 && engine_.ChannelGetLength(h) > 0) {
                ++opened;
            }
            // 44100 bytes are a quarter of a second of 44.1 kHz stereo, well inside the file.
            engine_.ChannelSetPosition(h, 44100);
            engine_.StreamFree(h);
        }
    });
    // Raises the volume from 0 to 95 over at least 40 ms while the worker opens, seeks and frees.
    for (int i = 0; i < 20; ++i) {
        engine_.ChannelSetAttributes(playing, -1, i * 5, -101);
        engine_.ChannelGetPosition(playing);
        std::this_thread::sleep_for(2ms);
    }
    // No ASSERT may stand between the start of the thread and this join: an early return would
    // destroy a joinable std::thread, which ends the program.
    worker.join();
    EXPECT_EQ(opened.load(), 10);
    EXPECT_TRUE(engine_.StreamFree(playing));
    EXPECT_TRUE(engine_.Free());
}

} // namespace
} // namespace cadmira::audio
