#pragma once
// Precise beat period: a beat grid fitted over the whole span, not just the
// autocorrelation peak, so that steady music gets its tempo to a hundredth of a BPM.

#include <span>

namespace cadmira::tempo {

struct BeatGrid {
    double period = 0.0; // frames per beat
    double phase = 0.0;  // frame of the first beat
    double fit = 0.0;    // mean onset strength on the grid (1 = average frame)
};

// The grid that best fits the onsets with a period within `tolerance` (relative) of
// `period`: a coarse search of period and phase, then a weighted line fitted
// through the onset peaks found next to each grid beat.
BeatGrid fitBeatGrid(std::span<const float> onsets, double period, double tolerance);

// Mean onset strength on the grid of this period starting at this phase.
double gridMean(std::span<const float> onsets, double period, double phase);

// Mean onset strength on the best-placed grid of exactly this period.
BeatGrid bestPhase(std::span<const float> onsets, double period);

} // namespace cadmira::tempo
