/*
 * Generates and alters interleaved 16-bit PCM. The generators take a zeroed buffer from makeBuffer
 * and write the same value to each channel of a frame through setFrame; clickTrack only works out
 * beat times and leaves the rendering to clicksAt. toMono converts a buffer to floats, while
 * addNoise changes one in place.
 */
#include "support/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace cadmira::testsupport {
namespace {

// Clamping first keeps the cast in range. The cast truncates towards zero, so 0.5 becomes 16383,
// and -1.0 becomes -32767, not -32768.
std::int16_t toSample(double v) {
    return static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0);
}

Pcm makeBuffer(double seconds, int rate, int channels) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    // Frames are truncated before multiplying by channels, so no frame is left partial: 0.1 s of
    // stereo at 11025 Hz is 1102 frames, 2204 samples.
    pcm.samples.assign(
        static_cast<std::size_t>(seconds * rate) * static_cast<std::size_t>(channels), 0);
    return pcm;
}

void setFrame(Pcm& pcm, std::size_t frame, double v) {
    for (int c = 0; c < pcm.channels; ++c) {
        pcm.samples[frame * static_cast<std::size_t>(pcm.channels) + static_cast<std::size_t>(c)] =
            toSample(v);
    }
}

} // namespace

Pcm silence(double seconds, int rate, int channels) {
    return makeBuffer(seconds, rate, channels);
}

Pcm clickTrack(double bpm, double seconds, int rate, int channels) {
    std::vector<double> times;
    const double period = 60.0 / bpm;
    // A beat exactly at the end is left out: 120 BPM over 1 s gives clicks at 0 and 0.5. Needs a
    // positive bpm so that t advances.
    for (double t = 0.0; t < seconds; t += period) {
        times.push_back(t);
    }
    return clicksAt(times, seconds, rate, channels);
}

Pcm clicksAt(std::span<const double> times, double seconds, int rate, int channels) {
    Pcm pcm = makeBuffer(seconds, rate, channels);
    // By 30 ms the decay below has fallen to exp(-4.5), about 1 %, so the cut is barely audible.
    const auto clickLength = static_cast<std::size_t>(0.03 * rate);
    for (const double t : times) {
        const auto start = static_cast<std::size_t>(std::llround(t * rate));
        for (std::size_t i = 0; i < clickLength && start + i < pcm.frames(); ++i) {
            const double time = static_cast<double>(i) / rate;
            const double v =
                0.8 * std::exp(-time * 150.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * time);
            // Overwrites instead of adding: where clicks overlap, the one later in times wins.
            setFrame(pcm, start + i, v);
        }
    }
    return pcm;
}

Pcm sineTone(double frequencyHz, double seconds, int rate, int channels, double amplitude) {
    Pcm pcm = makeBuffer(seconds, rate, channels);
    for (std::size_t i = 0; i < pcm.frames(); ++i) {
        setFrame(pcm, i,
                 amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz *
                                      static_cast<double>(i) / rate));
    }
    return pcm;
}

std::vector<float> toMono(const Pcm& pcm) {
    std::vector<float> mono(pcm.frames());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < pcm.channels; ++c) {
            sum += pcm.samples[i * static_cast<std::size_t>(pcm.channels) +
                               static_cast<std::size_t>(c)];
        }
        // Dividing by the channel count averages them: two samples of 16384 give 32768 / 65536 =
        // 0.5.
        mono[i] = sum / (32768.0f * static_cast<float>(pcm.channels));
    }
    return mono;
}

void addNoise(Pcm& pcm, double amplitude, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    for (auto& s : pcm.samples) {
        // Each sample draws its own noise, so channels that were identical no longer are; sums
        // beyond full scale are clipped by toSample.
        s = toSample(s / 32767.0 + dist(gen));
    }
}

} // namespace cadmira::testsupport
