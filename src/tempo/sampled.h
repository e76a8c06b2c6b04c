#pragma once
// A curve sampled once per frame (onset strength, autocorrelation), read between
// its samples.

#include <cstddef>
#include <span>

namespace cadmira::tempo {

// The curve at a fractional position, by linear interpolation between the two
// samples around it; 0 before the first sample and from the last one on (there is
// no second sample to interpolate with).
inline float sampleAt(std::span<const float> curve, double position) {
    if (position < 0.0) {
        return 0.0f;
    }
    const auto i = static_cast<std::size_t>(position);
    if (i + 1 >= curve.size()) {
        return 0.0f;
    }
    const auto frac = static_cast<float>(position - static_cast<double>(i));
    return curve[i] * (1.0f - frac) + curve[i + 1] * frac;
}

} // namespace cadmira::tempo
