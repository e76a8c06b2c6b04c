// The octave decision on candidate levels whose evidence is set by hand: which level
// it picks, how the range limits the answer, and how sure it says it is.

#include "tempo/octave.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace cadmira::tempo {
namespace {

// A level with plain evidence: periodic, marked beats, nothing on the offbeats, two
// onsets per beat (what the decision takes as usual), no bass pattern.
TempoCandidate level(double bpm, double salience = 0.8, double pulse = 2.0) {
    TempoCandidate c;
    c.bpm = bpm;
    c.salience = salience;
    c.pulse = pulse;
    c.onsetsPerBeat = 2.0;
    return c;
}

// Onsets at a steady rate: the slower level carries more of them per beat.
TempoCandidate withOnsetsPerSecond(TempoCandidate c, double perSecond) {
    c.onsetsPerBeat = perSecond * 60.0 / c.bpm;
    return c;
}

// Half-beats as strong as the beats: nothing marks this level's own beats.
TempoCandidate unaccented(TempoCandidate c) {
    c.offbeat = c.pulse;
    return c;
}

// Bass on every beat, chords in the middle register on every offbeat; or the same
// with the grid on the loud afterbeats and the bass between them.
TempoCandidate oomPah(TempoCandidate c, bool gridOnTheAfterbeat = false) {
    constexpr std::array<double, 3> kBass = {2.0, 0.2, 0.3};
    constexpr std::array<double, 3> kChords = {0.1, 2.0, 0.3};
    c.offbeat = 0.75 * c.pulse;
    c.registerPulse = gridOnTheAfterbeat ? kChords : kBass;
    c.registerOffbeat = gridOnTheAfterbeat ? kBass : kChords;
    (gridOnTheAfterbeat ? c.offbeatBassBalance : c.bassBalance) = 1.0;
    return c;
}

// Tempi an octave apart that the prior weighs alike (a half octave either side of
// its centre).
constexpr double kSlow = 130.0 / 1.4142135623730951;
constexpr double kFast = 130.0 * 1.4142135623730951;

struct Case {
    std::string name;
    std::vector<TempoCandidate> candidates;
    double minBpm;
    double maxBpm;
    double chosenBpm;
};

TEST(TempoOctave, ChoosesTheLevelAListenerTaps) {
    const std::vector<Case> cases = {
        {"equal evidence: the prior's favourite",
         {level(60), level(120), level(240)},
         40,
         250,
         120},
        {"the range limits the answer", {level(60), level(120), level(240)}, 40, 100, 60},
        {"the range limits the answer (upwards)",
         {level(60), level(120), level(240)},
         200,
         250,
         240},
        {"no level inside: the nearest in octaves",
         {level(60), level(120), level(240)},
         150,
         200,
         240},
        {"no level inside, below", {level(60), level(120), level(240)}, 30, 50, 60},
        {"periodicity outweighs the prior", {level(90, 0.9), level(180, 0.3)}, 40, 250, 90},
        {"clearer beats outweigh the prior",
         {level(kSlow, 0.8, 1.0), level(kFast, 0.8, 3.0)},
         40,
         250,
         kFast},
        {"even pulse: the faster level", {unaccented(level(100)), level(200)}, 40, 250, 200},
        {"even pulse, faster level out of range",
         {unaccented(level(100)), level(200)},
         40,
         150,
         100},
        {"many onsets per beat: the faster level",
         {withOnsetsPerSecond(level(kSlow), 2.0 * kFast / 60.0),
          withOnsetsPerSecond(level(kFast), 2.0 * kFast / 60.0)},
         40,
         250,
         kFast},
        {"few onsets per beat: the slower level",
         {withOnsetsPerSecond(level(kSlow), 2.0 * kSlow / 60.0),
          withOnsetsPerSecond(level(kFast), 2.0 * kSlow / 60.0)},
         40,
         250,
         kSlow},
        {"oom-pah: bass and afterbeat alternate on the faster level",
         {oomPah(level(kSlow, 0.8)), level(kFast, 0.7)},
         40,
         250,
         kFast},
        {"oom-pah heard from the afterbeat",
         {oomPah(level(kSlow, 0.8), true), level(kFast, 0.7)},
         40,
         250,
         kFast},
        {"oom-pah, faster level out of range",
         {oomPah(level(kSlow, 0.8)), level(kFast, 0.7)},
         40,
         150,
         kSlow},
        {"bass on every other beat is a rock beat, not an oom-pah",
         {[] {
              TempoCandidate c = oomPah(level(kSlow, 0.8));
              c.bassBalance = 0.2;
              return c;
          }(),
          level(kFast, 0.7)},
         40,
         250,
         kSlow},
    };
    for (auto c : cases) {
        const OctaveChoice choice = chooseOctave(c.candidates, c.minBpm, c.maxBpm);
        ASSERT_LT(choice.chosen, c.candidates.size()) << c.name;
        EXPECT_NEAR(c.candidates[choice.chosen].bpm, c.chosenBpm, 1e-9) << c.name;
    }
}

TEST(TempoOctave, ConfidenceAndRunnerUp) {
    // Two levels the evidence cannot tell apart: an even chance.
    std::vector<TempoCandidate> tie = {level(kSlow), level(kFast)};
    OctaveChoice choice = chooseOctave(tie, 40, 250);
    EXPECT_EQ(choice.runnerUp, 1u - choice.chosen);
    EXPECT_NEAR(choice.confidence, 0.5, 1e-9);

    // A clear winner is surer, and the runner-up is the next best inside the range.
    std::vector<TempoCandidate> clear = {level(60, 0.3), level(120, 0.9), level(240, 0.5)};
    choice = chooseOctave(clear, 40, 250);
    EXPECT_EQ(choice.chosen, 1u);
    EXPECT_EQ(choice.runnerUp, 2u);
    EXPECT_GT(choice.confidence, 0.5);
    EXPECT_LT(choice.confidence, 1.0);
    EXPECT_GT(clear[2].score, clear[0].score);

    // The only level inside the range: certain, no runner-up.
    choice = chooseOctave(clear, 100, 200);
    EXPECT_EQ(choice.chosen, 1u);
    EXPECT_EQ(choice.runnerUp, OctaveChoice::npos);
    EXPECT_EQ(choice.confidence, 1.0);

    // None inside: the nearest, with no confidence.
    choice = chooseOctave(clear, 150, 200);
    EXPECT_EQ(choice.chosen, 2u);
    EXPECT_EQ(choice.runnerUp, OctaveChoice::npos);
    EXPECT_EQ(choice.confidence, 0.0);
}

// A level whose tracked beats divide in three (onsets at the thirds of each beat,
// none halfway) or whose accents group in threes.
TempoCandidate dividedInThree(TempoCandidate c) {
    c.meter.thirds = 2.0;
    return c;
}
TempoCandidate groupedInThrees(TempoCandidate c) {
    c.meter.triple = 0.8;
    return c;
}

// Inside a range, the levels of the beat's own hierarchy are chosen from: the beat
// is what the decision picks without a range, and the levels the prior likes best
// inside the range may belong to no hierarchy of it.
TEST(TempoOctave, InsideARangeTheBeatsOwnHierarchy) {
    struct HierarchyCase {
        std::string name;
        std::vector<TempoCandidate> candidates;
        double minBpm;
        double maxBpm;
        double beatBpm;   // chosen without a range
        double chosenBpm; // inside it
    };
    const std::vector<HierarchyCase> cases = {
        {"binary: twice the beat, not 1.5 times",
         {level(80, 0.9), level(120, 0.3), level(160, 0.25)},
         100,
         200,
         80,
         160},
        {"beats divided in three: three times the beat",
         {dividedInThree(level(70, 0.9)), level(105, 0.3), level(140, 0.3), level(210, 0.2)},
         100,
         220,
         70,
         210},
        {"accents grouped in threes: the bar, not half of it",
         {level(60, 0.3), level(90, 0.6), groupedInThrees(level(180, 0.9))},
         50,
         100,
         180,
         60},
        {"no level of the hierarchy inside: the best there is",
         {level(80, 0.9), level(80.0 * 4 / 3, 0.2), level(120, 0.3), level(160, 0.25)},
         100,
         150,
         80,
         120},
    };
    for (auto c : cases) {
        const OctaveChoice beat = chooseOctave(c.candidates, 40, 250);
        ASSERT_LT(beat.chosen, c.candidates.size()) << c.name;
        EXPECT_NEAR(c.candidates[beat.chosen].bpm, c.beatBpm, 1e-9) << c.name;
        const OctaveChoice free = chooseOctave(c.candidates, c.minBpm, c.maxBpm);
        const OctaveChoice choice = chooseOctave(c.candidates, c.minBpm, c.maxBpm, &beat);
        ASSERT_LT(choice.chosen, c.candidates.size()) << c.name;
        EXPECT_NEAR(c.candidates[choice.chosen].bpm, c.chosenBpm, 1e-9) << c.name;
        if (c.candidates[free.chosen].bpm != c.chosenBpm) {
            // Overruling the prior: the other level stays the alternative, and the
            // confidence is the beat's chance up to its hierarchy.
            ASSERT_NE(choice.runnerUp, OctaveChoice::npos) << c.name;
            EXPECT_EQ(choice.runnerUp, free.chosen) << c.name;
            EXPECT_GE(choice.confidence, beat.confidence) << c.name;
            EXPECT_LE(choice.confidence, 1.0) << c.name;
        }
    }
}

TEST(TempoOctave, PriorPeaksAtTheCommonTempo) {
    EXPECT_DOUBLE_EQ(tempoPrior(130.0), 1.0);
    EXPECT_NEAR(tempoPrior(kSlow), tempoPrior(kFast), 1e-12);
    EXPECT_LT(tempoPrior(60.0), tempoPrior(90.0));
    EXPECT_LT(tempoPrior(240.0), tempoPrior(180.0));
}

} // namespace
} // namespace cadmira::tempo
