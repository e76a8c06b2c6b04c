#pragma once
// Periodicity of the onset strength: which beat periods repeat.

#include <span>
#include <vector>

namespace cadmira::tempo {

// The onset strength with its slow trend removed (local mean over about a second
// subtracted, negatives cut), scaled to unit mean. What the later stages score.
std::vector<float> detrendOnsets(std::span<const float> strength, double frameRate);

// Generalised autocorrelation (the magnitude spectrum compressed by a square root
// before the inverse transform, which sharpens peaks), unbiased for the shrinking
// overlap and normalised so that lag 0 is 1. Lags 0..maxLag.
std::vector<float> generalisedAutocorrelation(std::span<const float> onsets, int maxLag);

// Harmonically enhanced periodicity of a beat period (frames): the autocorrelation
// at the period and at its multiples up to a bar, so that the true beat, which
// repeats at every multiple, stands out from a lag that matches only once.
double periodSalience(std::span<const float> acf, double period);

} // namespace cadmira::tempo
