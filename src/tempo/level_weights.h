#pragma once
// The weights of the octave decision's level features (level_features.h), in their
// order: the hand-set rules' weights over the temperature that calibrates their
// softmax on the development corpus (0.75). bench/tempo/training/train_levels.py fits
// them to training material and can write this file; its fit has not yet beaten
// these on the corpus (bench/tempo/README.md), so they stay.

#include "tempo/level_features.h"

namespace cadmira::tempo {

inline constexpr LevelFeatures kLevelWeights = {
    2.6666666667,  // LogSalience
    1.3333333333,  // LogPulse
    1.3333333333,  // LogPrior
    -6.6666666667, // Unaccented
    -6.6666666667, // Afterbeat
    -0.4000000000, // DensitySquared
    0.0000000000,  // Density
    0.0000000000,  // LogOnBeat
    0.0000000000,  // Subdivision
    0.0000000000,  // Duple
    0.0000000000,  // Triple
    0.0000000000,  // Steadiness
    0.0000000000,  // Ternary
    0.0000000000,  // Evenness
};

} // namespace cadmira::tempo
