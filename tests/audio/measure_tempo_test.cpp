/*
 * Runs MeasureTempo against the scripted FakeAudio, so the right answers are known without
 * decoding a file. The fake's call log shows which engine calls were made, in what order and on
 * which handle, and openHandles shows whether a channel was left open. One test shares a fake
 * between two threads to check that errors stay apart.
 */
#include "audio/measure_tempo.h"
#include "fakes/fake_audio.h"

#include <gtest/gtest.h>
#include <thread>

using namespace cadmira::audio;

namespace {

std::vector<std::string> Names(const FakeAudio& audio) {
    return audio.callNames();
}

} // namespace

TEST(MeasureTempo, OpensTheFileOnceAndMeasuresThatChannel) {
    FakeAudio audio;
    FakeAudio::FileScript song;
    song.bpm = 128.5f;
    song.bpmConfidence = 0.75f;
    song.bpmAlternative = 64.25f;
    audio.scriptFile("song.mp3", song);

    const TempoMeasurement measured = MeasureTempo(audio, "song.mp3", 45.0f);

    EXPECT_FLOAT_EQ(measured.bpm, 128.5f);
    EXPECT_FLOAT_EQ(measured.confidence, 0.75f);
    EXPECT_FLOAT_EQ(measured.alternative, 64.25f);
    EXPECT_FALSE(measured.failed());
    EXPECT_TRUE(measured.loaded);
    // Comparing the whole list catches a second open or a missing release. No StreamFree appears,
    // because with the free source flag FX_BPM_Free releases the stream too.
    EXPECT_EQ(Names(audio), (std::vector<std::string>{"StreamCreateFile", "FX_BPM_DecodeGet",
                                                      "FX_BPM_GetDetail", "FX_BPM_Free"}));
    const auto calls = audio.calls();
    EXPECT_EQ(calls[1].handle, calls[3].handle);
    EXPECT_EQ(calls[1].args, "0.000000,45.000000,0,65539"); // background, doubling, free source
    EXPECT_TRUE(audio.openHandles().empty());
}

TEST(MeasureTempo, AModuleIsMeasuredOnItsOwnChannelAndAFileThatDoesNotLoadSaysWhy) {
    FakeAudio audio;
    audio.failFile("bad.mp3", kErrorFileOpen);
    const TempoMeasurement bad = MeasureTempo(audio, "bad.mp3", 45.0f);
    EXPECT_EQ(bad.bpm, 0.0f);
    EXPECT_EQ(bad.error, kErrorFileOpen);
    EXPECT_FALSE(bad.loaded);

    FakeAudio::FileScript tracker;
    tracker.moduleOnly = true;
    tracker.bpm = 125.0f;
    // A separate fake starts with an empty log, so the indices below count only the module's
    // calls.
    FakeAudio modules;
    modules.scriptFile("tune.mod", tracker);
    const TempoMeasurement module = MeasureTempo(modules, "tune.mod", 30.0f);
    EXPECT_FLOAT_EQ(module.bpm, 125.0f);
    EXPECT_FALSE(module.failed());
    const auto calls = modules.calls();
    // MusicLoad comes second, after the attempt to open the file as a stream. The ASSERT protects
    // the indexing that follows.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].name, "MusicLoad");
    EXPECT_EQ(calls[2].name, "FX_BPM_DecodeGet");
    EXPECT_NE(calls[2].handle, 0u); // the module's own channel, not handle 0
    EXPECT_TRUE(modules.openHandles().empty());
}

TEST(MeasureTempo, EachThreadReadsItsOwnError) {
    FakeAudio audio;
    audio.failFile("bad.mp3", kErrorFileOpen);
    // Sized in advance and split by index, so the two threads never write the same element and
    // need no lock.
    std::vector<TempoMeasurement> results(200);
    std::thread other([&] {
        for (int i = 0; i < 100; ++i)
            results[static_cast<std::size_t>(i)] = MeasureTempo(audio, "good.mp3", 10.0f);
    });
    for (int i = 100; i < 200; ++i)
        results[static_cast<std::size_t>(i)] = MeasureTempo(audio, "bad.mp3", 10.0f);
    // The results are read only after the join, which makes the other thread's writes visible
    // here.
    other.join();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(results[static_cast<std::size_t>(i)].failed()) << i;
    for (int i = 100; i < 200; ++i)
        EXPECT_EQ(results[static_cast<std::size_t>(i)].error, kErrorFileOpen) << i;
}
