#include "tempo/beats.h"

#include "tempo/sampled.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cadmira::tempo {
namespace {

// Intervals the tracker may take, relative to the period: wide enough to follow a
// player, narrow enough that a level cannot turn into its neighbour.
constexpr double kShortestInterval = 0.75;
constexpr double kLongestInterval = 1.35;
// Weight of an interval's squared log deviation from the period, against onset
// strength in units of an average frame: a beat 10 % off the period costs about as
// much as a strong onset (some twenty average frames) gains, so the beats follow a
// player's drift but do not jump to whatever onset is loudest nearby.
constexpr double kTightness = 2000.0;

// Share of the variance of `values` that their place in groups of `size` explains,
// less what the grouping explains by chance.
double groupingStrength(std::span<const double> values, int size) {
    const auto n = values.size();
    if (n < static_cast<std::size_t>(2 * size)) {
        return 0.0;
    }
    double mean = 0.0;
    for (const double v : values) {
        mean += v;
    }
    mean /= static_cast<double>(n);
    double total = 0.0;
    for (const double v : values) {
        total += (v - mean) * (v - mean);
    }
    if (!(total > 0.0)) {
        return 0.0;
    }
    double between = 0.0;
    for (int r = 0; r < size; ++r) {
        double sum = 0.0;
        int count = 0;
        for (std::size_t k = static_cast<std::size_t>(r); k < n;
             k += static_cast<std::size_t>(size)) {
            sum += values[k];
            ++count;
        }
        const double m = sum / count;
        between += count * (m - mean) * (m - mean);
    }
    const double chance = static_cast<double>(size - 1) / static_cast<double>(n - 1);
    return std::max(0.0, between / total - chance);
}

} // namespace

std::vector<double> trackBeats(std::span<const float> onsets, double period) {
    std::vector<double> beats;
    const auto n = static_cast<std::ptrdiff_t>(onsets.size());
    if (!(period >= 2.0) || static_cast<double>(n) < 2.0 * period) {
        return beats;
    }
    const auto shortest = static_cast<std::ptrdiff_t>(std::floor(kShortestInterval * period));
    const auto longest = static_cast<std::ptrdiff_t>(std::ceil(kLongestInterval * period));
    // The interval penalty for each interval length, computed once.
    std::vector<double> penalty(static_cast<std::size_t>(longest + 1), 0.0);
    for (std::ptrdiff_t d = shortest; d <= longest; ++d) {
        const double deviation = std::log(static_cast<double>(d) / period);
        penalty[static_cast<std::size_t>(d)] = kTightness * deviation * deviation;
    }
    // score[t]: the best sum of onset strength less interval penalties over a beat
    // sequence ending with a beat at t; from[t]: the beat before it (-1: none).
    std::vector<double> score(static_cast<std::size_t>(n), 0.0);
    std::vector<std::ptrdiff_t> from(static_cast<std::size_t>(n), -1);
    for (std::ptrdiff_t t = 0; t < n; ++t) {
        double best = 0.0; // starting a new sequence here costs nothing
        std::ptrdiff_t bestFrom = -1;
        for (std::ptrdiff_t d = shortest; d <= longest && d <= t; ++d) {
            const double s =
                score[static_cast<std::size_t>(t - d)] - penalty[static_cast<std::size_t>(d)];
            if (s > best) {
                best = s;
                bestFrom = t - d;
            }
        }
        score[static_cast<std::size_t>(t)] = best + onsets[static_cast<std::size_t>(t)];
        from[static_cast<std::size_t>(t)] = bestFrom;
    }
    // The sequence ends on the best-scoring frame of the last period.
    const std::ptrdiff_t lastStart = std::max<std::ptrdiff_t>(0, n - longest);
    std::ptrdiff_t end = lastStart;
    for (std::ptrdiff_t t = lastStart; t < n; ++t) {
        if (score[static_cast<std::size_t>(t)] > score[static_cast<std::size_t>(end)]) {
            end = t;
        }
    }
    for (std::ptrdiff_t t = end; t >= 0; t = from[static_cast<std::size_t>(t)]) {
        beats.push_back(static_cast<double>(t));
    }
    std::reverse(beats.begin(), beats.end());
    return beats;
}

MeterEvidence judgeBeats(std::span<const float> onsets, std::span<const float> accents,
                         std::span<const double> beats) {
    MeterEvidence e;
    if (beats.size() < 4) {
        return e;
    }
    const std::size_t intervals = beats.size() - 1;
    double onBeat = 0.0;
    double halves = 0.0;
    double thirds = 0.0;
    double sum = 0.0;
    double sumSquares = 0.0;
    for (std::size_t k = 0; k < intervals; ++k) {
        const double a = beats[k];
        const double d = beats[k + 1] - a;
        onBeat += sampleAt(onsets, a);
        halves += sampleAt(onsets, a + d / 2.0);
        thirds += 0.5 * (sampleAt(onsets, a + d / 3.0) + sampleAt(onsets, a + 2.0 * d / 3.0));
        sum += d;
        sumSquares += d * d;
    }
    const auto count = static_cast<double>(intervals);
    e.onBeat = onBeat / count;
    e.halves = halves / count;
    e.thirds = thirds / count;
    const double mean = sum / count;
    const double spread = std::sqrt(std::max(0.0, sumSquares / count - mean * mean));
    e.steadiness = mean > 0.0 ? std::max(0.0, 1.0 - spread / mean) : 0.0;
    std::vector<double> accent(beats.size());
    const std::span<const float> source = accents.empty() ? onsets : accents;
    for (std::size_t k = 0; k < beats.size(); ++k) {
        accent[k] = sampleAt(source, beats[k]);
    }
    e.duple = groupingStrength(accent, 2);
    e.triple = groupingStrength(accent, 3);
    return e;
}

} // namespace cadmira::tempo
