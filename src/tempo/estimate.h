#pragma once
// The tempo estimator: mono PCM in, tempo in BPM out.
//
// Pipeline: onset strength (onset.h) -> generalised autocorrelation with harmonic
// enhancement (periodicity.h) -> candidate tempi scored against the onsets with
// beat grids, octave decision (octave.h) -> beat grid fitted over the whole span
// (refine.h).

#include "tempo/octave.h"
#include "tempo/onset.h"

#include <span>
#include <vector>

namespace cadmira::tempo {

// The tempi the answer may take. {0, 0} = the default range.
struct TempoRange {
    double minBpm = 0.0;
    double maxBpm = 0.0;
};
inline constexpr double kDefaultMinBpm = 50.0;
inline constexpr double kDefaultMaxBpm = 220.0;

struct TempoAnalysis {
    double bpm = 0.0; // 0 = no tempo (silence, too short, no beat)
    std::vector<TempoCandidate> candidates;
};

class TempoEstimator {
public:
    explicit TempoEstimator(int sampleRate, TempoRange range = {});

    // Feeds the next piece of mono audio (any length).
    void push(std::span<const float> mono);
    // Seconds of audio fed so far.
    [[nodiscard]] double secondsSeen() const;

    [[nodiscard]] TempoAnalysis analyse();
    [[nodiscard]] double finish() { return analyse().bpm; }

private:
    int sampleRate_;
    TempoRange range_;
    OnsetDetector onsets_;
};

// Whole-buffer convenience.
double estimateTempo(std::span<const float> mono, int sampleRate, TempoRange range = {});

} // namespace cadmira::tempo
