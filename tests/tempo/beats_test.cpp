// The beat tracker and the meter evidence of its beats, on onset envelopes made by
// hand where the beats and the meter are known.

#include "tempo/beats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace cadmira::tempo {
namespace {

constexpr std::size_t kFrames = 4000;

// Onsets of the given relative heights placed one after another every `period`
// frames (the heights repeat), from frame `phase`, scaled to unit mean as the
// estimator's onset strength is; `drift` stretches each interval by that share of
// the last one (a player slowing down).
std::vector<float> pulses(double period, std::vector<float> heights, double phase = 5.0,
                          double drift = 0.0) {
    std::vector<float> onsets(kFrames, 0.0f);
    std::size_t k = 0;
    for (double t = phase; t < static_cast<double>(kFrames); t += period, ++k) {
        onsets[static_cast<std::size_t>(std::lround(t))] = heights[k % heights.size()];
        period *= 1.0 + drift;
    }
    double sum = 0.0;
    for (const float v : onsets) {
        sum += v;
    }
    for (float& v : onsets) {
        v = static_cast<float>(v * static_cast<double>(kFrames) / sum);
    }
    return onsets;
}

// How many tracked beats land within a frame of an onset.
std::size_t beatsOnOnsets(const std::vector<float>& onsets, const std::vector<double>& beats) {
    std::size_t hits = 0;
    for (const double b : beats) {
        const auto i = static_cast<std::size_t>(std::lround(b));
        for (std::size_t j = i > 0 ? i - 1 : 0; j <= i + 1 && j < onsets.size(); ++j) {
            if (onsets[j] > 0.0f) {
                ++hits;
                break;
            }
        }
    }
    return hits;
}

TEST(TempoBeats, TracksTheBeatsFromARoughPeriod) {
    struct Case {
        std::string name;
        std::vector<float> onsets;
        double period; // given to the tracker
        double beats;  // at least this many expected, each on an onset
    };
    const std::vector<Case> cases = {
        {"exact period", pulses(40.0, {1.0f}), 40.0, 99},
        {"period 10 % long", pulses(40.0, {1.0f}), 44.0, 99},
        {"period 10 % short", pulses(40.0, {1.0f}), 36.0, 99},
        {"a player slowing by a tenth over the span", pulses(38.0, {1.0f}, 5.0, 0.001), 40.0, 95},
        {"offbeats between the beats", pulses(20.0, {2.0f, 0.5f}), 40.0, 99},
    };
    for (const auto& c : cases) {
        const std::vector<double> beats = trackBeats(c.onsets, c.period);
        EXPECT_GE(static_cast<double>(beats.size()), c.beats) << c.name;
        EXPECT_EQ(beatsOnOnsets(c.onsets, beats), beats.size()) << c.name;
        for (std::size_t k = 1; k < beats.size(); ++k) {
            ASSERT_GT(beats[k], beats[k - 1]) << c.name;
        }
    }
    // The strong onsets, not the weak ones between them, carry the beat.
    const std::vector<float> accented = pulses(20.0, {2.0f, 0.5f});
    for (const double b : trackBeats(accented, 40.0)) {
        EXPECT_FLOAT_EQ(accented[static_cast<std::size_t>(std::lround(b))],
                        *std::max_element(accented.begin(), accented.end()));
    }
    EXPECT_TRUE(trackBeats(pulses(40.0, {1.0f}), 3000.0).empty()); // fewer than two periods
}

TEST(TempoBeats, TellsHowTheBeatDividesAndGroups) {
    struct Case {
        std::string name;
        std::vector<float> onsets;
        double period;
        bool halves;  // divides in two (else in three)
        int grouping; // accents group in 2 or 3 (0: neither)
    };
    const std::vector<Case> cases = {
        // Beats of 60 frames: eighths between quarters, bar accent every 2 beats.
        {"4/4 with eighths", pulses(30.0, {3.0f, 1.0f, 2.0f, 1.0f}), 60.0, true, 2},
        // Beats divided in three, accents every two beats: 6/8 felt in two.
        {"6/8 in two", pulses(20.0, {3.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f}), 60.0, false, 2},
        // A waltz: bass on one, chords on two and three, eighths between.
        {"waltz", pulses(30.0, {3.0f, 1.0f, 1.5f, 1.0f, 1.5f, 1.0f}), 60.0, true, 3},
        // Even beats with nothing between: no grouping at all.
        {"even clicks", pulses(60.0, {1.0f}), 60.0, true, 0},
    };
    for (const auto& c : cases) {
        const std::vector<double> beats = trackBeats(c.onsets, c.period);
        const MeterEvidence e = judgeBeats(c.onsets, {}, beats);
        EXPECT_GT(e.onBeat, 1.0) << c.name;
        EXPECT_GT(e.steadiness, 0.98) << c.name;
        if (c.halves) {
            EXPECT_GE(e.halves, e.thirds) << c.name;
        } else {
            EXPECT_GT(e.thirds, e.halves) << c.name;
        }
        switch (c.grouping) {
        case 2:
            EXPECT_GT(e.duple, 0.5) << c.name;
            EXPECT_LT(e.triple, 0.1) << c.name;
            break;
        case 3:
            EXPECT_GT(e.triple, 0.5) << c.name;
            EXPECT_LT(e.duple, 0.1) << c.name;
            break;
        default:
            EXPECT_LT(e.duple, 0.1) << c.name;
            EXPECT_LT(e.triple, 0.1) << c.name;
        }
    }
    // Accents may come from another curve (the bass): the grouping follows it.
    const std::vector<float> even = pulses(60.0, {1.0f});
    const std::vector<float> bass = pulses(60.0, {2.0f, 0.2f, 0.2f});
    const MeterEvidence e = judgeBeats(even, bass, trackBeats(even, 60.0));
    EXPECT_GT(e.triple, 0.5);
    // Too few beats to judge: nothing.
    EXPECT_EQ(judgeBeats(even, {}, std::vector<double>{5.0, 65.0}).onBeat, 0.0);
}

} // namespace
} // namespace cadmira::tempo
