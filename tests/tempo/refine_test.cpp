// The beat grid: placed on the beats, and fitted over the whole span to the exact
// tempo of steady music from a period that is only roughly right.

#include "tempo/refine.h"

#include "tempo/onset.h"
#include "tempo/periodicity.h"

#include "support/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cadmira::tempo {
namespace {

constexpr int kRate = 11025;

TEST(TempoRefine, GridMeanAndBestPhaseOnAPulseTrain) {
    std::vector<float> onsets(1000, 0.0f);
    for (std::size_t i = 7; i < onsets.size(); i += 40) {
        onsets[i] = 3.0f;
    }
    EXPECT_DOUBLE_EQ(gridMean(onsets, 40.0, 7.0), 3.0);
    EXPECT_DOUBLE_EQ(gridMean(onsets, 40.0, 27.0), 0.0);
    EXPECT_DOUBLE_EQ(gridMean(onsets, 40.0, 6.5), 1.5); // halfway between frames
    const BeatGrid grid = bestPhase(onsets, 40.0);
    EXPECT_DOUBLE_EQ(grid.period, 40.0);
    EXPECT_DOUBLE_EQ(grid.phase, 7.0);
    EXPECT_DOUBLE_EQ(grid.fit, 3.0);
}

// Steady clicks: from a period up to half a percent off, the exact tempo to a
// hundredth of a BPM, and the grid on the clicks.
TEST(TempoRefine, ExactTempoOfSteadyClicks) {
    for (const double bpm : {61.3, 87.5, 120.0, 145.3, 174.0, 199.9}) {
        const OnsetEnvelope envelope =
            computeOnsets(testsupport::toMono(testsupport::clickTrack(bpm, 30.0, kRate, 1)), kRate);
        const std::vector<float> onsets = detrendOnsets(envelope.strength, envelope.frameRate);
        const double period = 60.0 * envelope.frameRate / bpm;
        for (const double off : {-0.005, 0.0, 0.004}) {
            const BeatGrid grid = fitBeatGrid(onsets, period * (1.0 + off), 0.006);
            ASSERT_GT(grid.period, 0.0);
            EXPECT_NEAR(60.0 * envelope.frameRate / grid.period, bpm, 0.01)
                << bpm << " BPM, started " << off * 100 << " % off";
            // The grid's beats fall on onset peaks: far above the average frame.
            EXPECT_GT(gridMean(onsets, grid.period, grid.phase), 5.0) << bpm;
        }
    }
}

} // namespace
} // namespace cadmira::tempo
