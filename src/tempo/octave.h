#pragma once
// Candidate tempi and the octave decision: of the tempi that fit the music (the
// beat, half of it, twice it, ...), which one a listener would tap.

#include "tempo/beats.h"
#include "tempo/level_features.h"

#include <array>
#include <span>
#include <vector>

namespace cadmira::tempo {

struct TempoCandidate {
    double bpm = 0.0;
    // The level's tempo as a ratio p/q of the strongest periodicity's: levels of
    // one analysis relate to each other exactly through these.
    int p = 1;
    int q = 1;
    double salience = 0.0; // harmonically enhanced periodicity, 1 = perfectly periodic
    double pulse = 0.0;    // mean onset strength on the best beat grid (1 = average frame)
    double offbeat = 0.0;  // mean onset strength half a beat after that grid
    double score = 0.0;    // what the decision ranks by
    // pulse and offbeat in each register (bass, middle, treble), same grid
    std::array<double, 3> registerPulse{};
    std::array<double, 3> registerOffbeat{};
    double onsetsPerBeat = 0.0; // distinct onsets per beat of this level
    // Bass on this level's odd beats against its even beats (the weaker over the
    // stronger): 1 = a bass note on every beat, 0 = on every other beat only.
    double bassBalance = 0.0;
    // The same on the grid shifted by half a beat (bass on every offbeat).
    double offbeatBassBalance = 0.0;
    // The beats tracked at this level through the span, judged (accents from the
    // bass register).
    MeterEvidence meter;
    // What the decision weighs (set by chooseOctave, which knows the range).
    LevelFeatures features{};
};

// The metrical levels of the music within [minBpm, maxBpm]: the strongest
// periodicity fixes a beat grid over the span, and its multiples and fractions
// (x1/4 .. x4, halves and thirds) are scored on that same grid. Levels outside
// [minBpm, maxBpm] are left out.
std::vector<TempoCandidate> findCandidates(std::span<const float> acf,
                                           std::span<const float> onsets, double frameRate,
                                           double minBpm, double maxBpm,
                                           std::span<const std::vector<float>> registers = {});

// How common a tempo is in music people dance or listen to (log-normal, 1 at the
// most common tempo).
double tempoPrior(double bpm);

// The features the decision weighs for one level; `fasterAnswerable`: whether the
// level at twice its tempo is one the answer may take.
LevelFeatures levelFeatures(const TempoCandidate& c, bool fasterAnswerable);

// The outcome of the octave decision among the levels that may be answered.
struct OctaveChoice {
    std::size_t chosen = 0;
    // The second-best level that may be answered; npos when there is none.
    std::size_t runnerUp = npos;
    // How clearly the chosen level beats the others that may be answered, as a
    // probability (0..1]: 1 when it is the only one.
    double confidence = 0.0;
    // Each candidate's chance of being the beat (the softmax of the scores over the
    // levels that may be answered; 0 for the others).
    std::vector<double> chances;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// Scores every candidate and chooses among those within [minBpm, maxBpm]: the
// levels the answer may take. The others are scored too but only chosen when none
// lies inside the range, and then the one nearest to it (in octaves) is.
// Candidates must not be empty.
// `beat`, when given, is the choice made without a range (the beat a listener taps):
// inside the range, only the levels of its metrical hierarchy may then be chosen
// (its multiples as its tracked beats divide, in two or in three, and its fractions
// as their accents group), unless none of them lies inside; the confidence is then
// the chance, without a range, that the beat is right up to that hierarchy, and the
// runner-up the best of the other levels inside.
// `scores`, when given (one per candidate), are added to the weighted sum of the
// features, weighed by kRulesShare, as each level's score (log-likelihoods: the
// tempo network's belief, with the rules' evidence beside it).
// How much of the rules' score a level keeps beside the network's belief: their
// sum chooses better than either alone in cross-validation on the development corpus.
inline constexpr double kRulesShare = 0.5;

OctaveChoice chooseOctave(std::vector<TempoCandidate>& candidates, double minBpm, double maxBpm,
                          const OctaveChoice* beat = nullptr, std::span<const double> scores = {});

} // namespace cadmira::tempo
