#pragma once
// What the octave decision knows of one metrical level, as numbers: the evidence of
// its periodicity, its beat grid, its tracked beats and the tempo prior. The
// decision's score of a level is a weighted sum of these (level_weights.h), so that
// the softmax of the scores over the levels reads as the chance that each is the
// beat a listener taps.

#include <array>
#include <cstddef>

namespace cadmira::tempo {

enum class LevelFeature : std::size_t {
    LogSalience,    // log of the harmonically enhanced periodicity
    LogPulse,       // log of the mean onset strength on the level's grid
    LogPrior,       // log of tempoPrior: how common the tempo is
    Unaccented,     // offbeats as strong as the beats (past 0.85 of them), when the
                    // faster level may be answered
    Afterbeat,      // bass and afterbeat alternating on this level (oom-pah), when the
                    // faster level may be answered
    DensitySquared, // squared log2 distance from two distinct onsets per beat
    Density,        // the same distance, signed: more onsets per beat is positive
    LogOnBeat,      // log of the onset strength at the tracked beats
    Subdivision,    // log of the strength halfway between beats over that at thirds:
                    // positive when the beat divides in two, negative in three
    Duple,          // accents grouping the beats in twos
    Triple,         // accents grouping the beats in threes
    Steadiness,     // how evenly the tracked beats are spaced
    Ternary,        // 1 when the level relates to the strongest periodicity by a
                    // factor of three
    Evenness,       // offbeat over beat strength on the grid, capped at 2
    Count
};
inline constexpr std::size_t kLevelFeatureCount = static_cast<std::size_t>(LevelFeature::Count);
using LevelFeatures = std::array<double, kLevelFeatureCount>;

} // namespace cadmira::tempo
