/*
 * Renders drum patterns as PCM. The pattern functions only list hits in beats. Tempo enters in
 * drumTrack, which has drumSound synthesize each drum once, adds a scaled copy into a mono mix at
 * each hit, and finally converts the mix to 16 bits and duplicates it across the channels. Because
 * hits are summed, their order in a pattern does not matter.
 */
#include "support/drums.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace cadmira::testsupport {
namespace {

// One drum sound, mono, at the given rate.
std::vector<double> drumSound(Drum drum, int rate, std::mt19937& gen) {
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double seconds = drum == Drum::Kick ? 0.30 : drum == Drum::Snare ? 0.18 : 0.05;
    // The length is cut to whole samples: a hi-hat at 11025 Hz gets 0.05 * 11025 = 551.25, so 551.
    std::vector<double> out(static_cast<std::size_t>(seconds * rate));
    double phase = 0.0;
    double previousNoise = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        switch (drum) {
        case Drum::Kick: {
            const double hz = 50.0 + 90.0 * std::exp(-t * 30.0); // pitch drop
            // Phase is summed step by step because the pitch falls, from 140 Hz at t = 0 towards
            // 50 Hz. Computing sin(2 * pi * hz * t) directly would bend the pitch, as each change
            // of hz would also rescale the time already elapsed.
            phase += 2.0 * std::numbers::pi * hz / rate;
            out[i] = 0.9 * std::exp(-t * 12.0) * std::sin(phase);
            break;
        }
        case Drum::Snare: {
            const double tone = std::sin(2.0 * std::numbers::pi * 185.0 * t);
            out[i] = std::exp(-t * 25.0) * (0.35 * tone + 0.45 * noise(gen));
            break;
        }
        case Drum::HiHat: {
            const double n = noise(gen);
            out[i] = 0.3 * std::exp(-t * 80.0) * (n - previousNoise); // bright: differenced noise
            previousNoise = n;
            break;
        }
        }
    }
    return out;
}

} // namespace

DrumPattern rockPattern() {
    DrumPattern p{4.0, {}};
    for (int eighth = 0; eighth < 8; ++eighth) {
        p.hits.push_back({eighth * 0.5, Drum::HiHat, eighth % 2 == 0 ? 1.0 : 0.7});
    }
    p.hits.push_back({0.0, Drum::Kick, 1.0});
    p.hits.push_back({2.0, Drum::Kick, 1.0});
    p.hits.push_back({1.0, Drum::Snare, 1.0});
    p.hits.push_back({3.0, Drum::Snare, 1.0});
    return p;
}

DrumPattern swingPattern() {
    DrumPattern p = rockPattern();
    for (auto& hit : p.hits) {
        // Off-beat eighths are the hits with a fractional beat. The last moves from 3.5 to about
        // 3.67, still inside the four-beat pattern.
        if (hit.drum == Drum::HiHat && std::fmod(hit.beat, 1.0) > 0.0) {
            hit.beat += 1.0 / 6.0; // from 1/2 to 2/3 of the beat
        }
    }
    return p;
}

DrumPattern twoBeatPattern() {
    return {4.0,
            {{0.0, Drum::Kick, 0.5}, {1.0, Drum::Snare, 1.0}, {2.0, Drum::Kick, 0.5},
             {3.0, Drum::Snare, 1.0}}};
}

DrumPattern syncopatedPattern() {
    DrumPattern p{4.0, {}};
    for (int beat = 0; beat < 4; ++beat) {
        p.hits.push_back({static_cast<double>(beat), Drum::HiHat, 0.8});
    }
    p.hits.push_back({0.0, Drum::Kick, 1.0});
    p.hits.push_back({1.5, Drum::Kick, 0.9});
    p.hits.push_back({2.0, Drum::Kick, 1.0});
    p.hits.push_back({1.0, Drum::Snare, 1.0});
    p.hits.push_back({3.0, Drum::Snare, 1.0});
    return p;
}

DrumPattern sixEightPattern() {
    DrumPattern p{2.0, {}};
    for (int eighth = 0; eighth < 6; ++eighth) {
        // Beats are dotted quarters, so eighths fall at 0, 1/3, 2/3, 1 and so on; eighths 0 and 3
        // land on the beats and get the accent.
        p.hits.push_back({eighth / 3.0, Drum::HiHat, eighth % 3 == 0 ? 1.0 : 0.6});
    }
    p.hits.push_back({0.0, Drum::Kick, 1.0});
    p.hits.push_back({1.0, Drum::Snare, 1.0});
    return p;
}

Pcm drumTrack(const DrumPattern& pattern, double bpm, double seconds, int rate, int channels,
              std::uint32_t seed) {
    std::mt19937 gen(seed);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> mix(frames, 0.0);
    const double beatSeconds = 60.0 / bpm;
    // The order must match the Drum enumerators, whose values index this array below. The snare
    // also draws from gen before the hi-hat, so reordering would change the noise a given seed
    // yields.
    const std::vector<double> sounds[] = {drumSound(Drum::Kick, rate, gen),
                                          drumSound(Drum::Snare, rate, gen),
                                          drumSound(Drum::HiHat, rate, gen)};
    const double patternSeconds = pattern.lengthBeats * beatSeconds;
    // Needs a positive pattern length and tempo, or the product never reaches seconds. At 120 BPM
    // a four-beat pattern lasts 2 s, so 30 s takes repeats 0 to 14.
    for (int repeat = 0; repeat * patternSeconds < seconds; ++repeat) {
        for (const auto& hit : pattern.hits) {
            // Positions computed from the repeat count, not accumulated, so the
            // tempo is exact over any length.
            const double t = (repeat * pattern.lengthBeats + hit.beat) * beatSeconds;
            // Rounding shifts a hit by at most half a frame: at 128 BPM and 11025 Hz, beat 1 falls
            // at 5167.97 and starts on frame 5168.
            const auto start = static_cast<std::size_t>(std::llround(t * rate));
            const auto& sound = sounds[static_cast<int>(hit.drum)];
            // Sounds that overlap add up; tails and hits beyond the last frame are dropped.
            for (std::size_t i = 0; i < sound.size() && start + i < frames; ++i) {
                mix[start + i] += hit.gain * sound[i];
            }
        }
    }
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // The 0.7 leaves headroom for coinciding drums, and the clamp keeps the cast within 16
        // bits: a mix of 1.0 gives 22936, one of 1.5 gives 32767.
        const auto v = static_cast<std::int16_t>(std::clamp(mix[i] * 0.7, -1.0, 1.0) * 32767.0);
        for (int c = 0; c < channels; ++c) {
            pcm.samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
        }
    }
    return pcm;
}

} // namespace cadmira::testsupport
