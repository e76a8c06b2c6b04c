#pragma once
// Candidate tempi and the octave decision: of the tempi that fit the music (the
// beat, half of it, twice it, ...), which one a listener would tap.

#include <array>
#include <span>
#include <vector>

namespace cadmira::tempo {

struct TempoCandidate {
    double bpm = 0.0;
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
};

// The metrical levels of the music within [minBpm, maxBpm]: the strongest
// periodicity fixes a beat grid over the span, and its multiples and fractions
// (x1/4 .. x4, halves and thirds) are scored on that same grid.
std::vector<TempoCandidate> findCandidates(std::span<const float> acf,
                                           std::span<const float> onsets, double frameRate,
                                           double minBpm, double maxBpm,
                                           std::span<const std::vector<float>> registers = {});

// How common a tempo is in music people dance or listen to (log-normal, 1 at the
// most common tempo).
double tempoPrior(double bpm);

// Scores the candidates and returns the index of the chosen one (candidates must
// not be empty).
std::size_t chooseOctave(std::vector<TempoCandidate>& candidates);

} // namespace cadmira::tempo
