/*
 * Correlates three onset curves with themselves and each other by FFT and resamples the result
 * from lags in frames to bins of log tempo. computeTempogram first takes the spectrum and spread
 * of each register, then multiplies spectra pairwise, transforms back and reads each bin from the
 * lags it spans. Input with too few registers, too few frames or no positive frame rate gives an
 * all-zero picture.
 */
#include "tempo/tempogram.h"

#include "tempo/fft.h"
#include "tempo/sampled.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

namespace cadmira::tempo {
namespace {

// Fewer frames than this show no period worth a picture.
constexpr std::size_t kMinimumFrames = 64;
// The ordered register pairs of the cross channels, after the three auto channels.
constexpr std::array<std::array<std::size_t, 2>, kCorrelationChannels> kPairs = {
    {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};

} // namespace

double gridBpm(double bin) {
    return kGridMinBpm * std::exp2(bin / kBinsPerOctave);
}

Tempogram computeTempogram(std::span<const std::vector<float>> registers, double frameRate) {
    Tempogram picture;
    if (registers.size() < kRegisterCount || !(frameRate > 0.0)) {
        return picture;
    }
    std::size_t n = registers[0].size();
    for (std::size_t r = 1; r < kRegisterCount; ++r) {
        n = std::min(n, registers[r].size());
    }
    if (n < kMinimumFrames) {
        return picture;
    }
    // Lags beyond half the span rest on too few beats to say anything.
    const auto longestLag = static_cast<std::size_t>(
        std::min(static_cast<double>(n / 2), std::ceil(60.0 * frameRate / gridBpm(-0.5)) + 1.0));
    // The zero padding keeps the FFT's circular correlation from wrapping the end of the span onto
    // its start. At 100 frames a second, 1000 frames give a longest lag of 500 and a size of 2048,
    // the next power of two from 1501.
    const int size = static_cast<int>(std::bit_ceil(n + longestLag + 1));
    RealFft fft(size);
    const auto bins = static_cast<std::size_t>(size / 2 + 1);
    std::array<std::vector<std::complex<float>>, kRegisterCount> spectra;
    std::array<double, kRegisterCount> spread{};
    std::vector<float> buffer(static_cast<std::size_t>(size), 0.0f);
    for (std::size_t r = 0; r < kRegisterCount; ++r) {
        double mean = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            mean += registers[r][t];
        }
        mean /= static_cast<double>(n);
        double squares = 0.0;
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        for (std::size_t t = 0; t < n; ++t) {
            buffer[t] = static_cast<float>(registers[r][t] - mean);
            squares += static_cast<double>(buffer[t]) * buffer[t];
        }
        spread[r] = std::sqrt(squares / static_cast<double>(n));
        // The floor gives a silent register about -6.9 here instead of minus infinity; spread
        // itself stays 0 for the test below.
        picture.global[r] = static_cast<float>(std::log(std::max(spread[r], 1e-3)));
        spectra[r].resize(bins);
        fft.forward(buffer, spectra[r]);
    }
    std::vector<std::complex<float>> cross(bins);
    std::vector<float> correlation(longestLag + 1, 0.0f);
    for (std::size_t c = 0; c < kCorrelationChannels; ++c) {
        const auto [a, b] = kPairs[c];
        auto& row = picture.correlation[c];
        if (!(spread[a] > 0.0) || !(spread[b] > 0.0)) {
            continue; // a silent register repeats nothing
        }
        for (std::size_t k = 0; k < bins; ++k) {
            // The conjugate belongs on the first register: on the second it would swap channels
            // such as {0, 1} and {1, 0}.
            cross[k] = std::conj(spectra[a][k]) * spectra[b][k];
        }
        // sum over t of a[t] * b[t + lag], scaled by the transform's size
        fft.inverse(cross, buffer);
        const double norm = static_cast<double>(size) * spread[a] * spread[b];
        for (std::size_t lag = 0; lag <= longestLag; ++lag) {
            // the mean product over the frames that overlap at this lag
            correlation[lag] =
                static_cast<float>(buffer[lag] / norm / static_cast<double>(n - lag));
        }
        for (int bin = 0; bin < kGridBins; ++bin) {
            const double longest = 60.0 * frameRate / gridBpm(bin - 0.5);
            // A bin whose periods reach past the computed lags stays 0. Bins run from slow to
            // fast, so later ones may still fit; hence no break.
            if (longest >= static_cast<double>(longestLag)) {
                continue;
            }
            const double shortest = 60.0 * frameRate / gridBpm(bin + 0.5);
            float value = sampleAt(correlation, 60.0 * frameRate / gridBpm(bin));
            // The peak may lie beside the bin's centre, so the whole lags in its span are tried
            // too. At 100 frames a second, 60 BPM spans 98.9 to 101.1 and tries 99, 100 and 101;
            // 480 BPM spans 12.4 to 12.6, holds no whole lag and keeps the interpolated value.
            for (auto lag = static_cast<std::size_t>(std::floor(shortest)) + 1;
                 static_cast<double>(lag) < longest; ++lag) {
                value = std::max(value, correlation[lag]);
            }
            row[static_cast<std::size_t>(bin)] = value;
        }
    }
    return picture;
}

} // namespace cadmira::tempo
