// The estimator on synthesized music of exactly known tempo. The MP3 decoding
// path is covered by the audio layer's tests; here the PCM goes in directly, at
// the reduced rate the decoder delivers.

#include "tempo/estimate.h"

#include "support/drums.h"
#include "support/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace cadmira::tempo {
namespace {

using testsupport::Pcm;
using testsupport::toMono;

constexpr int kRate = 11025;
constexpr double kSeconds = 30.0;

// A sparse waltz: a bass drum on one, a soft hi-hat on two and three, nothing else.
testsupport::DrumPattern waltzPattern() {
    using testsupport::Drum;
    return {3.0, {{0.0, Drum::Kick, 1.0}, {1.0, Drum::HiHat, 0.6}, {2.0, Drum::HiHat, 0.6}}};
}

// Drum and bass in half time: hi-hats on every eighth, a kick on one and on the "and"
// of two, the one snare of the bar on three.
testsupport::DrumPattern halfTimePattern() {
    using testsupport::Drum;
    testsupport::DrumPattern p{4.0, {}};
    for (int eighth = 0; eighth < 8; ++eighth) {
        p.hits.push_back({eighth * 0.5, Drum::HiHat, eighth % 2 == 0 ? 0.9 : 0.6});
    }
    p.hits.push_back({0.0, Drum::Kick, 1.0});
    p.hits.push_back({1.5, Drum::Kick, 0.8});
    p.hits.push_back({2.0, Drum::Snare, 1.0});
    return p;
}

struct SteadyCase {
    std::string name;
    double bpm;
    Pcm pcm;
};

std::vector<SteadyCase> steadyCases() {
    using namespace testsupport;
    std::vector<SteadyCase> cases;
    for (const double bpm : {60.0, 87.5, 120.0, 145.3, 174.0, 200.0}) {
        cases.push_back({"clicks", bpm, clickTrack(bpm, kSeconds, kRate, 1)});
    }
    cases.push_back({"rock", 95.0, drumTrack(rockPattern(), 95.0, kSeconds, kRate, 1)});
    cases.push_back({"rock", 128.0, drumTrack(rockPattern(), 128.0, kSeconds, kRate, 1)});
    cases.push_back({"rock", 171.0, drumTrack(rockPattern(), 171.0, kSeconds, kRate, 1)});
    cases.push_back({"swing", 140.0, drumTrack(swingPattern(), 140.0, kSeconds, kRate, 1)});
    cases.push_back(
        {"syncopated", 110.0, drumTrack(syncopatedPattern(), 110.0, kSeconds, kRate, 1)});
    for (const double bpm : {96.0, 184.0}) {
        cases.push_back({"two-beat", bpm, drumTrack(twoBeatPattern(), bpm, kSeconds, kRate, 1)});
    }
    cases.push_back({"six-eight", 72.0, drumTrack(sixEightPattern(), 72.0, kSeconds, kRate, 1)});
    for (const double bpm : {100.0, 150.0}) {
        cases.push_back({"sparse waltz", bpm, drumTrack(waltzPattern(), bpm, kSeconds, kRate, 1)});
    }
    Pcm noisyClicks = clickTrack(133.0, kSeconds, kRate, 1);
    addNoise(noisyClicks, 0.15);
    cases.push_back({"clicks in noise", 133.0, std::move(noisyClicks)});
    Pcm noisyRock = drumTrack(rockPattern(), 104.0, kSeconds, kRate, 1);
    addNoise(noisyRock, 0.2);
    cases.push_back({"rock in noise", 104.0, std::move(noisyRock)});
    return cases;
}

// Steady synthetic music: the right octave, to a few hundredths of a BPM.
TEST(TempoEstimate, SteadyMusicToTheHundredth) {
    for (const auto& c : steadyCases()) {
        const std::vector<float> mono = toMono(c.pcm);
        const double bpm = estimateTempo(mono, kRate);
        EXPECT_NEAR(bpm, c.bpm, 0.05) << c.name << " at " << c.bpm;
    }
}

// Fed in small pieces the estimator sees the same audio and gives the same answer.
TEST(TempoEstimate, PiecewiseFeedingMatchesWholeBuffer) {
    const std::vector<float> mono =
        toMono(testsupport::drumTrack(testsupport::rockPattern(), 118.0, 20.0, kRate, 1));
    TempoEstimator estimator(kRate);
    for (std::size_t at = 0; at < mono.size(); at += 777) {
        const std::size_t n = std::min<std::size_t>(777, mono.size() - at);
        estimator.push(std::span<const float>(mono).subspan(at, n));
    }
    EXPECT_DOUBLE_EQ(estimator.finish(), estimateTempo(mono, kRate));
    EXPECT_NEAR(estimator.secondsSeen(), 20.0, 1e-3);
}

TEST(TempoEstimate, NoTempoWithoutABeat) {
    struct Case {
        std::string name;
        std::vector<float> mono;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"silence", toMono(testsupport::silence(10.0, kRate, 1))},
        {"one second of clicks", toMono(testsupport::clickTrack(120.0, 1.0, kRate, 1))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(estimateTempo(c.mono, kRate), 0.0) << c.name;
    }
}

// The range chooses among the music's own metrical levels: the best one inside it,
// whatever its width, to the same precision; the nearest level when none lies inside.
TEST(TempoEstimate, ChoosesTheBestLevelInsideTheRange) {
    using namespace testsupport;
    const std::vector<float> clicks60 = toMono(clickTrack(60.0, 20.0, kRate, 1));
    const std::vector<float> rock128 = toMono(drumTrack(rockPattern(), 128.0, 20.0, kRate, 1));
    const std::vector<float> twoBeat184 =
        toMono(drumTrack(twoBeatPattern(), 184.0, 20.0, kRate, 1));
    const std::vector<float> waltz180 = toMono(drumTrack(waltzPattern(), 180.0, 20.0, kRate, 1));
    const std::vector<float> waltz90 = toMono(drumTrack(waltzPattern(), 90.0, 20.0, kRate, 1));
    const std::vector<float> halfTime174 =
        toMono(drumTrack(halfTimePattern(), 174.0, 20.0, kRate, 1));
    struct Case {
        std::string name;
        const std::vector<float>& mono;
        TempoRange range;
        double bpm;
    };
    const std::vector<Case> cases = {
        {"clicks 60 in 100-200", clicks60, {100.0, 200.0}, 120.0},
        {"clicks 60 in 40-80", clicks60, {40.0, 80.0}, 60.0},
        {"rock 128 in 70-140", rock128, {70.0, 140.0}, 128.0},
        {"rock 128 in 85-170", rock128, {85.0, 170.0}, 128.0},
        {"rock 128 in 50-100", rock128, {50.0, 100.0}, 64.0},
        {"rock 128 in 120-240", rock128, {120.0, 240.0}, 128.0},
        {"rock 128 in 110-150 (narrower than an octave)", rock128, {110.0, 150.0}, 128.0},
        {"rock 128 in 60-70 (narrower, the half inside)", rock128, {60.0, 70.0}, 64.0},
        {"two-beat 184 in 100-200", twoBeat184, {100.0, 200.0}, 184.0},
        {"two-beat 184 in 70-140", twoBeat184, {70.0, 140.0}, 92.0},
        {"rock 128 in 100-120 (no level inside: the nearest)", rock128, {100.0, 120.0}, 128.0},
        // Inside the range, the level of the beat's own hierarchy, not the one the
        // tempo prior likes best: a fast waltz's bar (its beats group in threes), not
        // two of its three beats; a waltz's eighths, not 1.5 beats.
        {"waltz 180 in 50-100: the bar", waltz180, {50.0, 100.0}, 60.0},
        {"waltz 90 in 100-200", waltz90, {100.0, 200.0}, 180.0},
        {"half-time drum and bass 174 in 100-200", halfTime174, {100.0, 200.0}, 174.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(estimateTempo(c.mono, kRate, c.range), c.bpm, 0.05) << c.name;
    }
}

// Beside the tempo: how sure the choice is among the levels inside the range, and the
// runner-up level, exactly related to the tempo.
TEST(TempoEstimate, ConfidenceAndAlternative) {
    using namespace testsupport;
    const std::vector<float> rock = toMono(drumTrack(rockPattern(), 128.0, 20.0, kRate, 1));
    TempoEstimator wide(kRate);
    wide.push(rock);
    const TempoAnalysis a = wide.analyse();
    EXPECT_NEAR(a.bpm, 128.0, 0.05);
    EXPECT_GT(a.confidence, 0.5);
    EXPECT_LT(a.confidence, 1.0);
    ASSERT_GT(a.alternative, 0.0);
    const double ratio = a.alternative / a.bpm;
    constexpr std::array kLevelRatios = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.5, 2.0};
    const bool related = std::any_of(kLevelRatios.begin(), kLevelRatios.end(),
                                     [&](double r) { return std::abs(ratio - r) < 1e-9; });
    EXPECT_TRUE(related) << a.alternative;

    // Only one level inside the range: nothing else to choose, no alternative.
    TempoEstimator narrow(kRate, {110.0, 150.0});
    narrow.push(rock);
    const TempoAnalysis n = narrow.analyse();
    EXPECT_NEAR(n.bpm, 128.0, 0.05);
    EXPECT_EQ(n.confidence, 1.0);
    EXPECT_EQ(n.alternative, 0.0);

    // No level inside: the nearest one, with no confidence.
    TempoEstimator outside(kRate, {100.0, 120.0});
    outside.push(rock);
    EXPECT_EQ(outside.analyse().confidence, 0.0);

    // No tempo: nothing at all.
    TempoEstimator silent(kRate);
    silent.push(toMono(silence(10.0, kRate, 1)));
    const TempoAnalysis s = silent.analyse();
    EXPECT_EQ(s.bpm, 0.0);
    EXPECT_EQ(s.confidence, 0.0);
    EXPECT_EQ(s.alternative, 0.0);
}

// Other analysis rates (8 kHz from MPEG-2.5 files, 16 kHz from 32 kHz ones).
TEST(TempoEstimate, AnyAnalysisRate) {
    for (const int rate : {8000, 12000, 16000, 22050}) {
        const std::vector<float> mono =
            toMono(testsupport::drumTrack(testsupport::rockPattern(), 126.0, 20.0, rate, 1));
        EXPECT_NEAR(estimateTempo(mono, rate), 126.0, 0.05) << rate << " Hz";
    }
}

} // namespace
} // namespace cadmira::tempo
