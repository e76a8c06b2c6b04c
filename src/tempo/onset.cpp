#include "tempo/onset.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace cadmira::tempo {
namespace {

// About 115 frames per second: fine enough to place a beat within 9 ms before the
// period is refined over the whole span, coarse enough to stay cheap.
constexpr double kTargetFrameRate = 115.0;
// Analysis window of about 46 ms: resolves a kick drum's fundamental.
constexpr double kWindowSeconds = 0.046;
constexpr double kLowestBandHz = 30.0;
constexpr double kHighestBandHz = 8000.0;
constexpr double kBandsPerOctave = 4.0;
// Register limits: bass below, treble above.
constexpr double kBassTopHz = 150.0;
constexpr double kTrebleBottomHz = 2000.0;
// The flux compares a frame with the one two hops back, so that slow attacks
// (spread over more than one hop) still count fully.
constexpr std::size_t kFluxLag = 2;

int nextPowerOfTwo(int n) {
    return static_cast<int>(std::bit_ceil(static_cast<unsigned>(n)));
}

} // namespace

OnsetDetector::OnsetDetector(int sampleRate)
    : hop_(std::max(1, static_cast<int>(std::lround(sampleRate / kTargetFrameRate)))),
      window_(nextPowerOfTwo(std::max(64, static_cast<int>(sampleRate * kWindowSeconds)))),
      frameRate_(static_cast<double>(sampleRate) / hop_), fft_(window_) {
    hann_.resize(static_cast<std::size_t>(window_));
    for (int i = 0; i < window_; ++i) {
        hann_[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / window_));
    }
    // Log-spaced bands; each bin goes to the band of its centre frequency. Bands
    // too narrow to hold a bin simply merge with the next one.
    const int binCount = window_ / 2 + 1;
    bandOfBin_.assign(static_cast<std::size_t>(binCount), -1);
    const double binHz = static_cast<double>(sampleRate) / window_;
    const double top = std::min(kHighestBandHz, sampleRate / 2.0);
    int lastBand = -1;
    int lastRawBand = -1;
    for (int k = 1; k < binCount; ++k) {
        const double hz = k * binHz;
        if (hz > top) {
            break;
        }
        const int rawBand =
            hz < kLowestBandHz
                ? 0
                : static_cast<int>(std::floor(kBandsPerOctave * std::log2(hz / kLowestBandHz)));
        if (rawBand != lastRawBand) {
            ++lastBand;
            lastRawBand = rawBand;
            registerOfBand_.push_back(hz < kBassTopHz ? 0 : hz < kTrebleBottomHz ? 1 : 2);
        }
        bandOfBin_[static_cast<std::size_t>(k)] = lastBand;
    }
    bandCount_ = lastBand + 1;
    windowed_.resize(static_cast<std::size_t>(window_));
    spectrum_.resize(static_cast<std::size_t>(binCount));
    bandLevel_.resize(static_cast<std::size_t>(bandCount_));
    for (auto& levels : previousLevels_) {
        levels.assign(static_cast<std::size_t>(bandCount_), 0.0f);
    }
    pending_.reserve(static_cast<std::size_t>(window_ + 4096));
}

void OnsetDetector::push(std::span<const float> mono) {
    samplesSeen_ += mono.size();
    for (const float s : mono) {
        sumSquares_ += static_cast<double>(s) * s;
    }
    pending_.insert(pending_.end(), mono.begin(), mono.end());
    std::size_t start = 0;
    const auto window = static_cast<std::size_t>(window_);
    const auto hop = static_cast<std::size_t>(hop_);
    while (pending_.size() - start >= window) {
        analyseFrame(std::span<const float>(pending_).subspan(start, window));
        start += hop;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

void OnsetDetector::analyseFrame(std::span<const float> frame) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
        windowed_[i] = frame[i] * hann_[i];
    }
    fft_.forward(windowed_, spectrum_);
    std::fill(bandLevel_.begin(), bandLevel_.end(), 0.0f);
    for (std::size_t k = 0; k < spectrum_.size(); ++k) {
        const int band = bandOfBin_[k];
        if (band >= 0) {
            // sqrt of the norm: std::abs guards against overflow we cannot have here,
            // at several times the cost.
            bandLevel_[static_cast<std::size_t>(band)] += std::sqrt(std::norm(spectrum_[k]));
        }
    }
    // Log compression makes the flux follow relative changes, so quiet and loud
    // passages weigh alike and a loud sustained bass does not swamp the drums.
    for (float& level : bandLevel_) {
        level = std::log1p(level);
    }
    std::array<float, 3> flux{};
    auto& reference = previousLevels_[framesAnalysed_ % kFluxLag];
    if (framesAnalysed_ >= kFluxLag) {
        for (int b = 0; b < bandCount_; ++b) {
            const auto i = static_cast<std::size_t>(b);
            flux[static_cast<std::size_t>(registerOfBand_[i])] +=
                std::max(0.0f, bandLevel_[i] - reference[i]);
        }
    }
    reference = bandLevel_;
    strength_.push_back(flux[0] + flux[1] + flux[2]);
    for (std::size_t r = 0; r < registers_.size(); ++r) {
        registers_[r].push_back(flux[r]);
    }
    ++framesAnalysed_;
}

OnsetEnvelope OnsetDetector::finish() {
    OnsetEnvelope envelope;
    envelope.frameRate = frameRate_;
    envelope.strength = std::move(strength_);
    envelope.registers = std::move(registers_);
    envelope.rms =
        samplesSeen_ > 0 ? std::sqrt(sumSquares_ / static_cast<double>(samplesSeen_)) : 0.0;
    strength_.clear();
    for (auto& r : registers_) {
        r.clear();
    }
    return envelope;
}

OnsetEnvelope computeOnsets(std::span<const float> mono, int sampleRate) {
    OnsetDetector detector(sampleRate);
    detector.push(mono);
    return detector.finish();
}

} // namespace cadmira::tempo
