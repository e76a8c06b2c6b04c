// The tempo network's input picture on onset curves made by hand, and the network
// itself against the trainer: the weights compiled in are the ones recorded, and
// they score a fixed picture as the trainer's own forward pass did.

#include "tempo/tempo_net.h"
#include "tempo/tempo_net_weights.h"
#include "tempo/tempogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace cadmira::tempo {
namespace {

constexpr double kFrameRate = 114.84375;

// Onsets one frame wide every `period` frames from `phase` on, over `seconds`; a
// period of a fractional frame jitters by a frame, as played music does, so the
// correlation at the period stays well below 1.
std::vector<float> pulses(double period, double phase, double seconds = 40.0) {
    std::vector<float> curve(static_cast<std::size_t>(seconds * kFrameRate), 0.0f);
    for (double t = phase; t < static_cast<double>(curve.size()); t += period) {
        curve[static_cast<std::size_t>(t)] = 1.0f;
    }
    return curve;
}

int binOf(double bpm) {
    return static_cast<int>(std::lround(kBinsPerOctave * std::log2(bpm / kGridMinBpm)));
}

float at(const Tempogram& picture, std::size_t channel, double bpm) {
    return picture.correlation[channel][static_cast<std::size_t>(binOf(bpm))];
}

TEST(Tempogram, ARegisterRepeatsAtItsBeatAndItsMultiples) {
    const double period = 60.0 * kFrameRate / 100.0; // 100 BPM
    const std::vector<std::vector<float>> registers = {pulses(period, 3.0), pulses(period, 3.0),
                                                       pulses(period / 2.0, 3.0)};
    const Tempogram picture = computeTempogram(registers, kFrameRate);
    // The bass repeats every beat (100), every two (50), not at a beat and a half.
    EXPECT_GT(at(picture, 0, 100.0), 0.4f);
    EXPECT_GT(at(picture, 0, 50.0), 0.4f);
    EXPECT_LT(at(picture, 0, 100.0 / 1.5), 0.1f);
    EXPECT_LT(at(picture, 0, 200.0), 0.1f);
    // The treble repeats twice as often.
    EXPECT_GT(at(picture, 2, 200.0), 0.4f);
}

TEST(Tempogram, CrossChannelsTellWhichRegisterLeads) {
    // Bass on beats 1 and 3 of a 120 BPM bar, the middle register on 2 and 4: the
    // middle follows the bass by one beat, and the bass the middle by one beat too,
    // but neither repeats the other at two beats.
    const double beat = 60.0 * kFrameRate / 120.0;
    const std::vector<std::vector<float>> registers = {
        pulses(2.0 * beat, 0.0), pulses(2.0 * beat, beat), pulses(beat / 2.0, 0.0)};
    const Tempogram picture = computeTempogram(registers, kFrameRate);
    constexpr std::size_t kBassThenMiddle = 3;
    EXPECT_GT(at(picture, kBassThenMiddle, 120.0), 0.4f);
    EXPECT_LT(at(picture, kBassThenMiddle, 60.0), 0.0f);
    EXPECT_GT(at(picture, 0, 60.0), 0.4f);
    EXPECT_LT(at(picture, 0, 120.0), 0.0f);
}

TEST(Tempogram, SilenceAndShortSpansGiveAnEmptyPicture) {
    const std::vector<std::vector<float>> silent(3, std::vector<float>(4000, 0.0f));
    const std::vector<std::vector<float>> shortSpan(3, pulses(20.0, 0.0, 0.3));
    for (const auto& registers : {silent, shortSpan}) {
        const Tempogram picture = computeTempogram(registers, kFrameRate);
        for (const auto& row : picture.correlation) {
            EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return v == 0.0f; }));
        }
    }
}

TEST(TempoNet, WeightsAreTheOnesRecorded) {
    EXPECT_EQ(netWeightsChecksum(), netWeightsRecordedChecksum());
}

TEST(TempoNet, ScoresAsTheTrainerDid) {
    // The trainer's self-check picture (tempo_net.py, self_check_input).
    Tempogram picture;
    for (std::size_t c = 0; c < kCorrelationChannels; ++c) {
        for (std::size_t j = 0; j < static_cast<std::size_t>(kGridBins); ++j) {
            picture.correlation[c][j] =
                static_cast<float>(std::sin(0.37 * static_cast<double>(j) + 1.3 * c) * 0.5);
        }
    }
    picture.global = {0.1f, -0.2f, 0.3f};
    const TempoBelief belief = judgeTempo(picture);
    ASSERT_EQ(std::size(net::kSelfCheckLogits), belief.logit.size());
    for (std::size_t i = 0; i < belief.logit.size(); ++i) {
        EXPECT_NEAR(belief.logit[i], net::kSelfCheckLogits[i], 1e-4) << "bin " << i;
    }
    EXPECT_NEAR(std::accumulate(belief.chance.begin(), belief.chance.end(), 0.0), 1.0, 1e-9);
}

TEST(TempoNet, BeliefNearATempoGathersItsBins) {
    TempoBelief belief;
    const int bin = binOf(120.0) - kNetFirstBin;
    belief.chance[static_cast<std::size_t>(bin)] = 1.0;
    EXPECT_NEAR(beliefNear(belief, gridBpm(binOf(120.0))), 1.0, 1e-9);
    EXPECT_GT(beliefNear(belief, 120.0 * 1.01), 0.5);
    EXPECT_EQ(beliefNear(belief, 120.0 * 1.05), 0.0);
    EXPECT_EQ(beliefNear(belief, 60.0), 0.0);
}

} // namespace
} // namespace cadmira::tempo
