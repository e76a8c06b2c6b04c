/*
 * Checks the behaviour of the fake audio library that other tests build on: scripted failures,
 * lengths in bytes, playback states and the list of calls. Each test makes its own FakeAudio, so
 * scripts and handles do not carry over. Error codes are read straight after the call concerned,
 * because the next one overwrites them.
 */
#include "fakes/fake_audio.h"

#include <gtest/gtest.h>

namespace cadmira::audio {
namespace {

TEST(FakeAudio, ScriptsStartUpFailures) {
    FakeAudio fake;
    fake.setVersion(0x0202'0000);
    // The version sits in the upper 16 bits of the word.
    EXPECT_EQ(fake.GetVersion() >> 16, 0x0202U);

    fake.failInit(kErrorDevice);
    EXPECT_FALSE(fake.Init(-1, 44100, 0, nullptr));
    EXPECT_EQ(fake.ErrorGetCode(), kErrorDevice);
    EXPECT_FALSE(fake.initialised());

    fake.failInit(kErrorOk);
    // Succeeds only if the failed attempt left the library uninitialised; the next Init is then
    // one too many.
    EXPECT_TRUE(fake.Init(-1, 44100, 0, nullptr));
    EXPECT_FALSE(fake.Init(-1, 44100, 0, nullptr));
    EXPECT_EQ(fake.ErrorGetCode(), kErrorAlready);
}

TEST(FakeAudio, FilesOpenAsScriptedAndFailWithTheirCode) {
    FakeAudio fake;
    fake.failFile("/music/broken.mp3", kErrorFileOpen);
    fake.scriptFile("/music/short.mp3", {.rate = 48000, .channels = 1, .seconds = 2.0});

    EXPECT_EQ(fake.StreamCreateFile(false, "/music/broken.mp3", 0, 0, kStreamDecode), 0U);
    EXPECT_EQ(fake.ErrorGetCode(), kErrorFileOpen);

    const Handle h = fake.StreamCreateFile(false, "/music/short.mp3", 0, 0, kStreamDecode);
    ASSERT_NE(h, 0U);
    // 2 seconds of mono at 48000 Hz with 2 bytes a sample: 192,000 bytes.
    EXPECT_EQ(fake.ChannelGetLength(h), 2U * 48000U * 2U);
    EXPECT_FLOAT_EQ(fake.ChannelBytes2Seconds(h, 48000 * 2), 1.0F);
    // A decode-only stream is never played.
    EXPECT_FALSE(fake.ChannelPlay(h, false));
    EXPECT_EQ(fake.ErrorGetCode(), kErrorNotAvailable);
}

TEST(FakeAudio, PlaybackStatesPositionAndCallOrder) {
    FakeAudio fake;
    // A playable stream needs the output device.
    EXPECT_EQ(fake.StreamCreateFile(false, "a.mp3", 0, 0, 0), 0U);
    EXPECT_EQ(fake.ErrorGetCode(), kErrorInit);

    ASSERT_TRUE(fake.Init(-1, 44100, 0, nullptr));
    fake.setDefaultFile({.seconds = 1.0});
    const Handle h = fake.StreamCreateFile(false, "a.mp3", 0, 0, 0);
    ASSERT_NE(h, 0U);
    // A newly opened stream is stopped, so there is nothing to pause.
    EXPECT_FALSE(fake.ChannelPause(h));
    EXPECT_TRUE(fake.ChannelPlay(h, false));
    EXPECT_EQ(fake.ChannelIsActive(h), kActivePlaying);
    fake.advanceSeconds(h, 0.5);
    EXPECT_TRUE(fake.ChannelPause(h));
    EXPECT_EQ(fake.ChannelIsActive(h), kActivePaused);
    fake.advanceSeconds(h, 0.25); // paused streams do not move
    // Half a second is 22,050 frames of 4 bytes, 88,200 in all; the quarter second asked for
    // during the pause adds nothing.
    EXPECT_EQ(fake.ChannelGetPosition(h), 44100U * 2U);
    EXPECT_TRUE(fake.ChannelStop(h));
    EXPECT_EQ(fake.ChannelGetPosition(h), 44100U * 2U);
    EXPECT_TRUE(fake.ChannelPlay(h, false));
    // Far past the one-second stream, so the position is cut to its end and playback stops by
    // itself.
    fake.advanceSeconds(h, 5.0);
    EXPECT_EQ(fake.ChannelIsActive(h), kActiveStopped);

    EXPECT_TRUE(fake.ChannelSetAttributes(h, -1, 40, -101));
    EXPECT_EQ(fake.channel(h)->volume, 40);
    EXPECT_FALSE(fake.ChannelSetAttributes(h, -1, 101, -101));

    // Leaves only the releases below in the list, where the two refused ones must appear as well.
    fake.clearCalls();
    EXPECT_TRUE(fake.StreamFree(h));
    EXPECT_FALSE(fake.StreamFree(h));
    EXPECT_EQ(fake.ErrorGetCode(), kErrorHandle);
    EXPECT_FALSE(fake.StreamFree(0));
    EXPECT_TRUE(fake.Free());
    EXPECT_EQ(fake.callNames(),
              (std::vector<std::string>{"StreamFree", "StreamFree", "StreamFree", "Free"}));
}

} // namespace
} // namespace cadmira::audio
