#pragma once
// Beats tracked through the span at one metrical level, and what they show of the
// meter: how well they explain the onsets, how steady they are, how the time
// between them is divided (in halves or in thirds) and how their accents group (in
// twos or in threes). The octave decision weighs its levels with this evidence.

#include <span>
#include <vector>

namespace cadmira::tempo {

// The beat times (frames, ascending) that best explain the onsets at about this
// period: each beat lands on strong onset strength, and each interval is penalised
// by how far it strays from the period (on a log scale), found by dynamic
// programming over the whole span. Empty when the span holds fewer than two
// periods.
std::vector<double> trackBeats(std::span<const float> onsets, double period);

struct MeterEvidence {
    // Mean onset strength at the tracked beats (1 = an average frame).
    double onBeat = 0.0;
    // 1 minus the spread of the beat intervals relative to their mean: 1 = a
    // metronome.
    double steadiness = 0.0;
    // Mean onset strength halfway between beats, and at the thirds of the way.
    double halves = 0.0;
    double thirds = 0.0;
    // How strongly the beats' accents repeat every two beats and every three beats:
    // the share of the accents' variance that their place in such a group explains,
    // less what chance gives (0 = none).
    double duple = 0.0;
    double triple = 0.0;
};

// The evidence of one level's tracked beats. `accents` is the onset strength the
// accents are read from (the bass register shows the bar best); it may be empty.
MeterEvidence judgeBeats(std::span<const float> onsets, std::span<const float> accents,
                         std::span<const double> beats);

} // namespace cadmira::tempo
