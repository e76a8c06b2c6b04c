#include "tempo/estimate.h"

#include "tempo/periodicity.h"
#include "tempo/refine.h"
#include "tempo/tempo_net.h"
#include "tempo/tempogram.h"

#include <algorithm>
#include <cmath>

namespace cadmira::tempo {
namespace {

// Below this level (about -80 dBFS) the span is taken as silence.
constexpr double kSilenceRms = 1e-4;
// Fewer beats than this cannot show a period.
constexpr double kMinimumBeats = 3.0;
// The final grid may move this far (relative) from the chosen candidate.
constexpr double kRefineTolerance = 0.006;

TempoRange effectiveRange(TempoRange range) {
    if (range.minBpm <= 0.0 || range.maxBpm <= 0.0 || range.maxBpm <= range.minBpm) {
        return {kDefaultMinBpm, kDefaultMaxBpm};
    }
    return range;
}

} // namespace

TempoEstimator::TempoEstimator(int sampleRate, TempoRange range, LevelJudge judge)
    : sampleRate_(sampleRate), range_(effectiveRange(range)), judge_(judge), onsets_(sampleRate) {}

void TempoEstimator::push(std::span<const float> mono) {
    onsets_.push(mono);
}

double TempoEstimator::secondsSeen() const {
    return static_cast<double>(onsets_.samplesSeen()) / sampleRate_;
}

TempoAnalysis TempoEstimator::analyse() {
    TempoAnalysis analysis;
    const OnsetEnvelope envelope = onsets_.finish();
    if (envelope.rms < kSilenceRms || envelope.strength.empty()) {
        return analysis;
    }
    const double frameRate = envelope.frameRate;
    const std::vector<float> onsets = detrendOnsets(envelope.strength, frameRate);
    const auto frames = static_cast<double>(onsets.size());
    // The slowest tempo that still shows kMinimumBeats beats in the span.
    const double slowestInSpan = 60.0 * frameRate * kMinimumBeats / frames;
    const double answerMin = std::max(range_.minBpm, slowestInSpan);
    if (answerMin >= range_.maxBpm) {
        return analysis;
    }
    // The evidence does not depend on the range: the levels are found and weighed
    // over at least the default range, and the range only limits the answer.
    const double searchMin = std::max(std::min(range_.minBpm, kDefaultMinBpm), slowestInSpan);
    const double searchMax = std::max(range_.maxBpm, kDefaultMaxBpm);
    const int maxLag = static_cast<int>(
        std::min(frames - 1.0, std::ceil(4.0 * 60.0 * frameRate / searchMin) + 2.0));
    const std::vector<float> acf = generalisedAutocorrelation(onsets, maxLag);
    std::vector<std::vector<float>> registers;
    for (const auto& r : envelope.registers) {
        registers.push_back(detrendOnsets(r, frameRate));
    }
    analysis.candidates = findCandidates(acf, onsets, frameRate, searchMin, searchMax, registers);
    if (analysis.candidates.empty()) {
        return analysis;
    }
    // The beat a listener taps, chosen among the levels of the default range; a range
    // of the user's then chooses among that beat's relatives inside it (its
    // multiples and fractions as its tracked beats divide and group), so that a
    // binary level never stands in for a ternary beat or the other way round.
    std::vector<double> scores;
    if (judge_ == LevelJudge::Network) {
        // The network's belief in each level, beside the rules' weighted sum.
        const TempoBelief belief = judgeTempo(computeTempogram(registers, frameRate));
        for (const auto& c : analysis.candidates) {
            scores.push_back(levelScore(belief, c.bpm));
        }
    }
    const double defaultMin = std::max(kDefaultMinBpm, slowestInSpan);
    OctaveChoice choice =
        chooseOctave(analysis.candidates, defaultMin, kDefaultMaxBpm, nullptr, scores);
    if (answerMin != defaultMin || range_.maxBpm != kDefaultMaxBpm) {
        const OctaveChoice beat = std::move(choice);
        choice = chooseOctave(analysis.candidates, answerMin, range_.maxBpm,
                              beat.confidence > 0.0 ? &beat : nullptr, scores);
    }
    const TempoCandidate& chosen = analysis.candidates[choice.chosen];
    const BeatGrid grid = fitBeatGrid(onsets, 60.0 * frameRate / chosen.bpm, kRefineTolerance);
    if (!(grid.period > 0.0)) {
        return analysis;
    }
    analysis.bpm = 60.0 * frameRate / grid.period;
    analysis.confidence = choice.confidence;
    if (choice.runnerUp != OctaveChoice::npos) {
        const TempoCandidate& other = analysis.candidates[choice.runnerUp];
        analysis.alternative = analysis.bpm * (static_cast<double>(other.p) * chosen.q) /
                               (static_cast<double>(other.q) * chosen.p);
    }
    return analysis;
}

double estimateTempo(std::span<const float> mono, int sampleRate, TempoRange range) {
    TempoEstimator estimator(sampleRate, range);
    estimator.push(mono);
    return estimator.finish();
}

} // namespace cadmira::tempo
