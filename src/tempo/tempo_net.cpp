/*
 * Turns a tempogram into a chance for each tempo bin, and computes the checksum of the weights
 * that do it. judgeTempo builds one input row per bin, runs it through two rectified layers and a
 * linear output, and puts a softmax over all the outputs. beliefNear and levelScore read that
 * result at a tempo between bins, so judgeTempo has to run first. The checksum runs over the same
 * weight arrays, and nothing is kept between calls.
 */
#include "tempo/tempo_net.h"

#include "tempo/tempo_net_weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cadmira::tempo {
namespace {

using namespace net;

// One bin's inputs are nine correlations per harmonic offset, one position and three spreads.
// judgeTempo fills x by a running index without a bounds check, so this equality keeps it inside
// the array and leaves no entry from the previous bin.
static_assert(std::size(kHarmonicOffsets) * kCorrelationChannels + 1 + kGlobalFeatures ==
              static_cast<std::size_t>(kInputs));
static_assert(std::size(kW1) == static_cast<std::size_t>(kHidden1 * kInputs));
static_assert(std::size(kW2) == static_cast<std::size_t>(kHidden2 * kHidden1));
static_assert(std::size(kW3) == static_cast<std::size_t>(kHidden2));
static_assert(std::size(kBinBias) == static_cast<std::size_t>(kNetBins));

// The grid bin of 120 BPM: the position input is the octaves from there.
constexpr int kCentreBin = 4 * kBinsPerOctave;
// How far (in bins) a level's belief reaches.
constexpr double kBeliefWidthBins = 1.5;

// One dense layer with a rectifier: out = max(0, w * in + b), w row-major.
template <std::size_t Out, std::size_t In>
void denseRelu(const float (&w)[Out * In], const float (&b)[Out], const std::array<double, In>& in,
               std::array<double, Out>& out) {
    for (std::size_t o = 0; o < Out; ++o) {
        double sum = b[o];
        const float* row = &w[o * In];
        for (std::size_t i = 0; i < In; ++i) {
            sum += static_cast<double>(row[i]) * in[i];
        }
        out[o] = std::max(0.0, sum);
    }
}

// Inverting on entry and again on return lets calls be chained: passing one call's result into the
// next gives the CRC of the joined bytes. Start with 0.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

template <std::size_t N> std::uint32_t crc32Floats(std::uint32_t crc, const float (&values)[N]) {
    // Little-endian bytes of each value, as the trainer writes them.
    for (const float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        const unsigned char le[4] = {
            static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        crc = crc32Update(crc, le, sizeof le);
    }
    return crc;
}

} // namespace

TempoBelief judgeTempo(const Tempogram& picture) {
    TempoBelief belief;
    std::array<double, kInputs> x{};
    std::array<double, kHidden1> h1{};
    std::array<double, kHidden2> h2{};
    for (int i = 0; i < kNetBins; ++i) {
        const int bin = kNetFirstBin + i;
        std::size_t k = 0;
        for (const int offset : kHarmonicOffsets) {
            const int at = bin + offset;
            for (std::size_t c = 0; c < kCorrelationChannels; ++c) {
                x[k++] =
                    at >= 0 && at < kGridBins
                        ? static_cast<double>(picture.correlation[c][static_cast<std::size_t>(at)])
                        : 0.0;
            }
        }
        x[k++] = static_cast<double>(bin - kCentreBin) / kBinsPerOctave;
        for (const float g : picture.global) {
            x[k++] = g;
        }
        denseRelu(kW1, kB1, x, h1);
        denseRelu(kW2, kB2, h1, h2);
        // The bin bias is the one weight that is not shared between tempi.
        double logit = static_cast<double>(kB3[0]) + kBinBias[i];
        for (std::size_t j = 0; j < h2.size(); ++j) {
            logit += static_cast<double>(kW3[j]) * h2[j];
        }
        belief.logit[static_cast<std::size_t>(i)] = logit;
    }
    // With the largest logit subtracted, the largest exponential is exactly 1: large logits cannot
    // overflow, and the sum to divide by is at least 1.
    const double top = *std::max_element(belief.logit.begin(), belief.logit.end());
    double sum = 0.0;
    for (std::size_t i = 0; i < belief.chance.size(); ++i) {
        belief.chance[i] = std::exp(belief.logit[i] - top);
        sum += belief.chance[i];
    }
    for (double& c : belief.chance) {
        c /= sum;
    }
    return belief;
}

double beliefNear(const TempoBelief& belief, double bpm) {
    if (!(bpm > 0.0)) {
        return 0.0;
    }
    const double at = kBinsPerOctave * std::log2(bpm / gridBpm(kNetFirstBin));
    double mass = 0.0;
    for (std::size_t i = 0; i < belief.chance.size(); ++i) {
        // At 120 BPM `at` is 64, so bin 64 counts fully and bins 63 and 65 a third each; halfway
        // between two bins, both count two thirds.
        const double weight = 1.0 - std::abs(static_cast<double>(i) - at) / kBeliefWidthBins;
        if (weight > 0.0) {
            mass += weight * belief.chance[i];
        }
    }
    return mass;
}

double levelScore(const TempoBelief& belief, double bpm) {
    // The floor keeps the log finite, at about -27.6, for a tempo outside the judged bins.
    return std::log(std::max(beliefNear(belief, bpm), 1e-12)) / kTemperature;
}

std::uint32_t netWeightsChecksum() {
    std::uint32_t crc = 0;
    // The order of the arrays is part of the checksum.
    crc = crc32Floats(crc, kW1);
    crc = crc32Floats(crc, kB1);
    crc = crc32Floats(crc, kW2);
    crc = crc32Floats(crc, kB2);
    crc = crc32Floats(crc, kW3);
    crc = crc32Floats(crc, kB3);
    crc = crc32Floats(crc, kBinBias);
    return crc;
}

std::uint32_t netWeightsRecordedChecksum() {
    return kWeightsCrc32;
}

} // namespace cadmira::tempo
