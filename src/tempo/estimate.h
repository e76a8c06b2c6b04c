#pragma once
// The tempo estimator: mono PCM in, tempo in BPM out.
//
// Pipeline: onset strength (onset.h) -> generalised autocorrelation with harmonic
// enhancement (periodicity.h) -> candidate tempi scored against the onsets with
// beat grids and with beats tracked through the span (beats.h), octave decision
// (octave.h; with a range, among the levels of the beat chosen without one) -> beat
// grid fitted over the whole span (refine.h).

#include "tempo/octave.h"
#include "tempo/onset.h"

#include <span>
#include <vector>

namespace cadmira::tempo {

// The tempi the answer may take. {0, 0} = the default range. The estimator weighs
// the same metrical levels of the music whatever the range, and answers with the
// best of those inside it.
struct TempoRange {
    double minBpm = 0.0;
    double maxBpm = 0.0;
};
inline constexpr double kDefaultMinBpm = 50.0;
inline constexpr double kDefaultMaxBpm = 220.0;

// What chooses among the metrical levels the periodicity proposes: the tempo
// network's belief (tempo_net.h) with the hand-set rules' score beside it
// (octave.h's kRulesShare), or the rules over the levels' features alone
// (level_weights.h), kept for comparison.
enum class LevelJudge { Network, Rules };

struct TempoAnalysis {
    // 0 = no tempo (silence, too short, no beat). Inside the range, unless no
    // metrical level of the music lies there: then the level nearest to it.
    double bpm = 0.0;
    // The chance that bpm is the level a listener would tap, among the levels
    // inside the range (0..1; 1 when it is the only one there, 0 when bpm lies
    // outside the range or there is no tempo). When a range made the answer a
    // multiple or fraction of the beat tapped without it, the chance that this beat
    // is right up to such multiples and fractions.
    double confidence = 0.0;
    // The second-best level inside the range, on the same beat grid as bpm (so
    // the two relate exactly: 2, 1/2, 3/2, ...); 0 = none.
    double alternative = 0.0;
    std::vector<TempoCandidate> candidates;
};

class TempoEstimator {
public:
    explicit TempoEstimator(int sampleRate, TempoRange range = {},
                            LevelJudge judge = LevelJudge::Network);

    // Feeds the next piece of mono audio (any length).
    void push(std::span<const float> mono);
    // Seconds of audio fed so far.
    [[nodiscard]] double secondsSeen() const;

    [[nodiscard]] TempoAnalysis analyse();
    [[nodiscard]] double finish() { return analyse().bpm; }

private:
    int sampleRate_;
    TempoRange range_;
    LevelJudge judge_;
    OnsetDetector onsets_;
};

// Whole-buffer convenience.
double estimateTempo(std::span<const float> mono, int sampleRate, TempoRange range = {});

} // namespace cadmira::tempo
