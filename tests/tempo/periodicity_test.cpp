// Periodicity of onset envelopes made by hand: pulse trains of known period.

#include "tempo/periodicity.h"
#include "tempo/sampled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace cadmira::tempo {
namespace {

constexpr double kFrameRate = 115.0;

// A pulse of height 1 every `period` frames (rounded to the nearest frame), starting
// at `phase`, on a floor of 0.
std::vector<float> pulseTrain(double period, std::size_t frames, double phase = 3.0) {
    std::vector<float> onsets(frames, 0.0f);
    for (double t = phase; t < static_cast<double>(frames); t += period) {
        const auto i = static_cast<std::size_t>(std::lround(t));
        if (i < frames) {
            onsets[i] = 1.0f;
        }
    }
    return onsets;
}

// The lag of the highest autocorrelation between `lo` and `hi`.
std::size_t highestLag(const std::vector<float>& acf, std::size_t lo, std::size_t hi) {
    return static_cast<std::size_t>(
        std::max_element(acf.begin() + static_cast<std::ptrdiff_t>(lo),
                         acf.begin() + static_cast<std::ptrdiff_t>(hi) + 1) -
        acf.begin());
}

// The slow trend goes, the pulses stay where they were, and the result has unit mean.
TEST(TempoPeriodicity, DetrendKeepsThePulsesOverAnyFloor) {
    std::vector<float> onsets = pulseTrain(40.0, 2000);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        onsets[i] = 4.0f * onsets[i] + 2.0f + static_cast<float>(i) * 0.003f; // rising floor
    }
    const std::vector<float> out = detrendOnsets(onsets, kFrameRate);
    ASSERT_EQ(out.size(), onsets.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_GE(out[i], 0.0f);
        sum += out[i];
    }
    EXPECT_NEAR(sum / static_cast<double>(out.size()), 1.0, 1e-4);
    const std::vector<float> pulses = pulseTrain(40.0, 2000);
    for (std::size_t i = 100; i + 100 < out.size(); ++i) {
        if (pulses[i] > 0.0f) {
            EXPECT_GT(out[i], 10.0f) << i;
        } else {
            EXPECT_LT(out[i], 0.5f) << i;
        }
    }
    EXPECT_TRUE(detrendOnsets({}, kFrameRate).empty());
}

// The autocorrelation of a pulse train peaks at its period and at every multiple,
// and is low between them.
TEST(TempoPeriodicity, AutocorrelationPeaksAtThePeriodAndItsMultiples) {
    for (const std::size_t period : {23u, 37u, 52u, 80u}) {
        const std::vector<float> onsets = pulseTrain(static_cast<double>(period), 3000);
        const auto maxLag = static_cast<int>(5 * period);
        const std::vector<float> acf = generalisedAutocorrelation(onsets, maxLag);
        ASSERT_EQ(acf.size(), static_cast<std::size_t>(maxLag + 1));
        EXPECT_FLOAT_EQ(acf[0], 1.0f);
        for (std::size_t k = 1; k <= 4; ++k) {
            EXPECT_EQ(highestLag(acf, k * period - period / 2, k * period + period / 2 - 1),
                      k * period)
                << "period " << period << ", multiple " << k;
            EXPECT_GT(acf[k * period], 0.1f) << "period " << period << ", multiple " << k;
            EXPECT_LT(acf[k * period - period / 2], 0.02f) << "period " << period;
        }
    }
}

// Salience is highest at the period itself within half an octave of it, and clearly
// lower at half the period (a lag that matches every other multiple only) and at a
// lag unrelated to the period.
TEST(TempoPeriodicity, SalienceFindsThePeriod) {
    for (const double period : {30.0, 45.5, 57.5, 69.0}) {
        const std::vector<float> onsets = pulseTrain(period, 4000);
        const std::vector<float> acf =
            generalisedAutocorrelation(onsets, static_cast<int>(4.0 * 1.5 * period) + 4);
        double best = 0.0;
        double bestSalience = -1.0;
        for (double lag = period / std::sqrt(2.0); lag <= period * std::sqrt(2.0); lag += 0.1) {
            const double s = periodSalience(acf, lag);
            if (s > bestSalience) {
                bestSalience = s;
                best = lag;
            }
        }
        EXPECT_NEAR(best, period, 0.6) << period;
        EXPECT_LT(periodSalience(acf, period / 2.0), 0.6 * bestSalience) << period;
        EXPECT_LT(periodSalience(acf, period * 0.7), 0.1 * bestSalience) << period;
    }
}

TEST(TempoPeriodicity, AutocorrelationBetweenAndOutsideLags) {
    const std::vector<float> acf = {1.0f, 0.5f, 0.0f, 0.25f};
    EXPECT_FLOAT_EQ(sampleAt(acf, 0.5), 0.75f);
    EXPECT_FLOAT_EQ(sampleAt(acf, 2.25), 0.0625f);
    EXPECT_EQ(sampleAt(acf, -0.5), 0.0f);
    EXPECT_EQ(sampleAt(acf, 3.0), 0.0f);
    // No variation, no periodicity.
    const std::vector<float> flat = generalisedAutocorrelation(std::vector<float>(500, 1.0f), 50);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 0.0f; }));
}

} // namespace
} // namespace cadmira::tempo
