#pragma once
// Onset strength: how much new sound starts in each short frame. Log-compressed
// magnitudes in log-spaced frequency bands, positive differences summed over the
// bands (spectral flux). Fed in pieces, so only one analysis window of audio is
// ever held, whatever the length of the span.

#include "tempo/fft.h"

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace cadmira::tempo {

// One onset-strength value per frame at a fixed frame rate.
struct OnsetEnvelope {
    double frameRate = 0.0; // frames per second
    std::vector<float> strength;
    // The same flux split by register: bass (below ~150 Hz), middle, treble (above
    // ~2 kHz). They add up to `strength`.
    std::array<std::vector<float>, 3> registers;
    double rms = 0.0; // of the audio analysed, to tell silence from sound
};

class OnsetDetector {
public:
    // sampleRate: of the mono input, 4000..96000.
    explicit OnsetDetector(int sampleRate);

    void push(std::span<const float> mono);
    [[nodiscard]] OnsetEnvelope finish();

    [[nodiscard]] double frameRate() const { return frameRate_; }
    [[nodiscard]] std::size_t samplesSeen() const { return samplesSeen_; }

private:
    void analyseFrame(std::span<const float> frame);

    int hop_;
    int window_;
    double frameRate_;
    RealFft fft_;
    std::vector<float> hann_;
    std::vector<int> bandOfBin_; // -1 = unused bin
    std::vector<int> registerOfBand_;
    int bandCount_ = 0;

    std::vector<float> pending_; // samples not yet covered by a whole window
    std::vector<float> windowed_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> bandLevel_;
    std::vector<float> previousLevels_[2]; // the two previous frames' band levels
    std::size_t framesAnalysed_ = 0;
    std::size_t samplesSeen_ = 0;
    double sumSquares_ = 0.0;
    std::vector<float> strength_;
    std::array<std::vector<float>, 3> registers_;
};

// Convenience for whole buffers.
OnsetEnvelope computeOnsets(std::span<const float> mono, int sampleRate);

} // namespace cadmira::tempo
