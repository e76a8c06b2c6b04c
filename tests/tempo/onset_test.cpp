// Onset strength on sounds placed at known times: the envelope rises where a sound
// starts, nowhere else, and in the register the sound belongs to.

#include "tempo/onset.h"

#include "support/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace cadmira::tempo {
namespace {

constexpr int kRate = 11025;

// Frames that are the highest within `radius` frames either side and above `floor`.
std::vector<std::size_t> peaks(const std::vector<float>& strength, float floor,
                               std::size_t radius) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < strength.size(); ++i) {
        const std::size_t lo = i >= radius ? i - radius : 0;
        const std::size_t hi = std::min(strength.size(), i + radius + 1);
        if (strength[i] > floor &&
            strength[i] == *std::max_element(strength.begin() + static_cast<std::ptrdiff_t>(lo),
                                             strength.begin() + static_cast<std::ptrdiff_t>(hi))) {
            out.push_back(i);
        }
    }
    return out;
}

// One peak per click, each a fixed short delay after its click (the analysis window
// sees the click before it reaches the window's centre), and no other peak.
TEST(TempoOnset, PeaksWhereTheClicksAre) {
    for (const int rate : {8000, kRate, 22050}) {
        const std::vector<double> times = {0.50, 1.13, 1.50, 2.71, 3.02, 3.90, 5.25};
        const OnsetEnvelope envelope =
            computeOnsets(testsupport::toMono(testsupport::clicksAt(times, 6.0, rate, 1)), rate);
        ASSERT_NEAR(envelope.frameRate, 115.0, 2.0) << rate;
        const float highest = *std::max_element(envelope.strength.begin(), envelope.strength.end());
        const std::vector<std::size_t> found = peaks(envelope.strength, 0.3f * highest, 10);
        ASSERT_EQ(found.size(), times.size()) << rate << " Hz";
        const double frame = 1.0 / envelope.frameRate;
        const double firstDelay = static_cast<double>(found[0]) * frame - times[0];
        EXPECT_GT(firstDelay, -0.05) << rate;
        EXPECT_LT(firstDelay, 0.05) << rate;
        for (std::size_t k = 0; k < times.size(); ++k) {
            const double delay = static_cast<double>(found[k]) * frame - times[k];
            EXPECT_NEAR(delay, firstDelay, 1.01 * frame) << rate << " Hz, click at " << times[k];
        }
    }
}

// A tone that starts softly lands in the register of its pitch; the registers add
// up to the whole strength.
TEST(TempoOnset, ToneBurstsLandInTheirRegister) {
    struct Case {
        std::string name;
        double hz;
        std::size_t reg;
    };
    const std::vector<Case> cases = {
        {"bass note", 60.0, 0}, {"bass note", 110.0, 0}, {"middle", 440.0, 1},
        {"middle", 1500.0, 1},  {"treble", 3000.0, 2},   {"treble", 4500.0, 2},
    };
    for (const auto& c : cases) {
        std::vector<float> mono(static_cast<std::size_t>(3 * kRate), 0.0f);
        const std::size_t start = kRate;
        const auto length = static_cast<std::size_t>(0.3 * kRate);
        const auto ramp = static_cast<std::size_t>(0.01 * kRate);
        for (std::size_t i = 0; i < length; ++i) {
            const double gain = std::min(1.0, static_cast<double>(std::min(i, length - i)) /
                                                  static_cast<double>(ramp));
            mono[start + i] = static_cast<float>(
                0.5 * gain *
                std::sin(2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / kRate));
        }
        const OnsetEnvelope envelope = computeOnsets(mono, kRate);
        std::array<double, 3> total{};
        for (std::size_t r = 0; r < 3; ++r) {
            ASSERT_EQ(envelope.registers[r].size(), envelope.strength.size());
            for (const float v : envelope.registers[r]) {
                total[r] += v;
            }
        }
        const auto loudest =
            static_cast<std::size_t>(std::max_element(total.begin(), total.end()) - total.begin());
        EXPECT_EQ(loudest, c.reg) << c.name << " at " << c.hz << " Hz";
        for (std::size_t i = 0; i < envelope.strength.size(); ++i) {
            const float sum =
                envelope.registers[0][i] + envelope.registers[1][i] + envelope.registers[2][i];
            ASSERT_NEAR(sum, envelope.strength[i], 1e-4f * (1.0f + envelope.strength[i]));
        }
    }
}

// Silence starts nothing; a tone starts once, and then its steady sound adds nothing.
TEST(TempoOnset, ASteadyToneStartsOnce) {
    const OnsetEnvelope quiet = computeOnsets(std::vector<float>(kRate * 2, 0.0f), kRate);
    EXPECT_EQ(quiet.rms, 0.0);
    EXPECT_TRUE(std::all_of(quiet.strength.begin(), quiet.strength.end(),
                            [](float v) { return v == 0.0f; }));

    std::vector<float> mono(static_cast<std::size_t>(kRate), 0.0f); // a second of silence
    const std::vector<float> tone =
        testsupport::toMono(testsupport::sineTone(440.0, 2.0, kRate, 1));
    mono.insert(mono.end(), tone.begin(), tone.end());
    const OnsetEnvelope envelope = computeOnsets(mono, kRate);
    EXPECT_NEAR(envelope.rms, 0.5 / std::numbers::sqrt2 * std::sqrt(2.0 / 3.0), 0.01);
    const auto start = static_cast<std::size_t>(
        std::max_element(envelope.strength.begin(), envelope.strength.end()) -
        envelope.strength.begin());
    EXPECT_NEAR(static_cast<double>(start) / envelope.frameRate, 1.0, 0.05);
    for (std::size_t i = start + 6; i < envelope.strength.size(); ++i) {
        ASSERT_LT(envelope.strength[i], 0.05f * envelope.strength[start]) << "frame " << i;
    }
}

} // namespace
} // namespace cadmira::tempo
