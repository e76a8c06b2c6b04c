#include "tempo/refine.h"

#include "tempo/sampled.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cadmira::tempo {

double gridMean(std::span<const float> onsets, double period, double phase) {
    double sum = 0.0;
    int count = 0;
    for (double t = phase; t + 1.0 < static_cast<double>(onsets.size()); t += period) {
        sum += sampleAt(onsets, t);
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

BeatGrid bestPhase(std::span<const float> onsets, double period) {
    BeatGrid best{period, 0.0, -1.0};
    if (period < 1.0) {
        return best;
    }
    for (double phase = 0.0; phase < period; phase += 0.5) {
        const double fit = gridMean(onsets, period, phase);
        if (fit > best.fit) {
            best = {period, phase, fit};
        }
    }
    return best;
}

BeatGrid fitBeatGrid(std::span<const float> onsets, double period, double tolerance) {
    // Period search in two passes: relative steps that let the grid drift by two
    // frames across the span, then steps of a quarter of that around the best.
    const double span = std::max(1.0, static_cast<double>(onsets.size()));
    const double coarse = 2.0 / span;
    BeatGrid best = bestPhase(onsets, period);
    const double centre = period;
    for (double rel = -tolerance; rel <= tolerance; rel += coarse) {
        const BeatGrid g = bestPhase(onsets, centre * (1.0 + rel));
        if (g.fit > best.fit) {
            best = g;
        }
    }
    const double coarsePeriod = best.period;
    for (int k = -4; k <= 4; ++k) {
        const BeatGrid g = bestPhase(onsets, coarsePeriod * (1.0 + k * coarse / 4.0));
        if (g.fit > best.fit) {
            best = g;
        }
    }
    // Fine: find the onset peak near each grid beat and fit beat time = phase +
    // k * period by weighted least squares; strong, clear beats weigh most.
    const double search = best.period * 0.1;
    double sw = 0.0, swk = 0.0, swt = 0.0, swkk = 0.0, swkt = 0.0;
    int k = 0;
    for (double t = best.phase; t + search + 2.0 < static_cast<double>(onsets.size());
         t += best.period, ++k) {
        const auto lo = static_cast<std::size_t>(std::max(1.0, std::floor(t - search)));
        const auto hi = static_cast<std::size_t>(std::ceil(t + search));
        std::size_t peak = lo;
        for (std::size_t i = lo; i <= hi; ++i) {
            if (onsets[i] > onsets[peak]) {
                peak = i;
            }
        }
        const double y0 = onsets[peak - 1];
        const double y1 = onsets[peak];
        const double y2 = onsets[peak + 1];
        if (!(y1 > 0.0) || peak == lo || peak == hi) {
            continue; // no peak inside the window: this beat says nothing
        }
        const double denom = y0 - 2.0 * y1 + y2;
        const double offset = denom < 0.0 ? std::clamp(0.5 * (y0 - y2) / denom, -0.5, 0.5) : 0.0;
        const double time = static_cast<double>(peak) + offset;
        const double w = y1;
        const double kk = k;
        sw += w;
        swk += w * kk;
        swt += w * time;
        swkk += w * kk * kk;
        swkt += w * kk * time;
    }
    const double det = sw * swkk - swk * swk;
    if (k >= 4 && det > 0.0) {
        const double period2 = (sw * swkt - swk * swt) / det;
        if (std::abs(period2 / best.period - 1.0) < 0.02) {
            const double phase2 = (swt - period2 * swk) / sw;
            best.period = period2;
            best.phase = phase2;
        }
    }
    return best;
}

} // namespace cadmira::tempo
