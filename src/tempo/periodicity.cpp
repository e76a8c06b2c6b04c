/*
 * Three stateless steps turn an onset curve into a score for a beat period. Detrending flattens
 * the curve, the autocorrelation measures how well it matches itself at each lag in frames, and
 * the salience reads that result at a period and its multiples. Empty, constant or too short input
 * gives zeros, not an error.
 */
#include "tempo/periodicity.h"

#include "tempo/fft.h"
#include "tempo/sampled.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

namespace cadmira::tempo {

std::vector<float> detrendOnsets(std::span<const float> strength, double frameRate) {
    const std::size_t n = strength.size();
    std::vector<float> out(n, 0.0f);
    if (n == 0) {
        return out;
    }
    // Half the window in frames, at least 1: at 100 frames per second it is 50, so a mean spans
    // 101 frames.
    const auto half = static_cast<std::size_t>(std::max(1.0, std::round(0.5 * frameRate)));
    // Running sum for a centred moving average.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        prefix[i + 1] = prefix[i] + strength[i];
    }
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The window shrinks at both ends but holds frame i itself, so the divisor is never 0.
        const std::size_t lo = i >= half ? i - half : 0;
        const std::size_t hi = std::min(n, i + half + 1);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        out[i] = static_cast<float>(std::max(0.0, strength[i] - mean));
        total += out[i];
    }
    if (total > 0.0) {
        const auto scale = static_cast<float>(static_cast<double>(n) / total);
        for (float& v : out) {
            v *= scale;
        }
    }
    return out;
}

std::vector<float> generalisedAutocorrelation(std::span<const float> onsets, int maxLag) {
    const auto lagCount = static_cast<std::size_t>(std::max(0, maxLag) + 1);
    std::vector<float> acf(lagCount, 0.0f);
    const std::size_t n = onsets.size();
    if (n < 2) {
        return acf;
    }
    // At least n zeros follow the data, because the transform is circular and would match the
    // span's end with its start; n = 1000 gives 2048.
    const int size = static_cast<int>(std::bit_ceil(2 * n));
    RealFft fft(size);
    std::vector<float> buffer(static_cast<std::size_t>(size), 0.0f);
    double mean = 0.0;
    for (const float v : onsets) {
        mean += v;
    }
    mean /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = onsets[i] - static_cast<float>(mean);
    }
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(size / 2 + 1));
    fft.forward(buffer, spectrum);
    for (auto& bin : spectrum) {
        // Magnitude compressed to its square root (generalised autocorrelation with
        // exponent 0.5): peaks narrower than with the plain power spectrum.
        bin = std::sqrt(std::abs(bin));
    }
    fft.inverse(spectrum, buffer);
    const float zero = buffer[0];
    // Written as a negation so that NaN also returns zeros.
    if (!(zero > 0.0f)) {
        return acf;
    }
    // Stopping before n keeps the overlap above 0; longer lags stay 0.
    for (std::size_t lag = 0; lag < lagCount && lag < n; ++lag) {
        const double overlap = static_cast<double>(n - lag) / static_cast<double>(n);
        acf[lag] = static_cast<float>(buffer[lag] / zero / overlap);
    }
    return acf;
}

double periodSalience(std::span<const float> acf, double period) {
    // A peak may fall between two lags; take the best of a small neighbourhood of
    // each multiple, as wide as the frame grid's rounding.
    auto peakNear = [&](double lag) {
        float best = sampleAt(acf, lag);
        best = std::max(best, sampleAt(acf, lag - 0.5));
        best = std::max(best, sampleAt(acf, lag + 0.5));
        return static_cast<double>(best);
    };
    // Multiple k weighs 1/k: the nearer multiples say more about this period.
    constexpr double kWeights[] = {1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0};
    double sum = 0.0;
    double weightSum = 0.0;
    for (int k = 1; k <= 4; ++k) {
        const double lag = period * k;
        // Multiples past the end drop out of both sums: with 200 lags, period 60 uses 60, 120 and
        // 180, so peaks 0.9, 0.6, 0.3 give 1.3 / 1.833 = 0.71.
        if (lag + 1.0 >= static_cast<double>(acf.size())) {
            break;
        }
        sum += kWeights[k - 1] * peakNear(lag);
        weightSum += kWeights[k - 1];
    }
    return weightSum > 0.0 ? sum / weightSum : 0.0;
}

} // namespace cadmira::tempo
