#pragma once
// Synthesized audio of exactly known tempo for fixtures.

#include <cstdint>
#include <span>
#include <vector>

namespace cadmira::testsupport {

// 16-bit interleaved PCM.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;

    [[nodiscard]] std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    [[nodiscard]] double seconds() const { return static_cast<double>(frames()) / rate; }
};

Pcm silence(double seconds, int rate = 44100, int channels = 2);

// A short decaying click on every beat.
Pcm clickTrack(double bpm, double seconds, int rate = 44100, int channels = 2);
// The same click at each of the given times (seconds).
Pcm clicksAt(std::span<const double> times, double seconds, int rate = 44100, int channels = 2);

// A steady sine tone (no beat at all).
Pcm sineTone(double frequencyHz, double seconds, int rate = 44100, int channels = 2,
             double amplitude = 0.5);

// The PCM mixed down to one channel of floats in -1..1, as the audio layer hands it to
// the tempo estimator.
std::vector<float> toMono(const Pcm& pcm);

// Adds white noise of the given amplitude (0..1 of full scale), deterministic per seed.
void addNoise(Pcm& pcm, double amplitude, std::uint32_t seed = 1);

} // namespace cadmira::testsupport
