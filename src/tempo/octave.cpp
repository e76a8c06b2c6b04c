#include "tempo/octave.h"

#include "tempo/level_weights.h"
#include "tempo/periodicity.h"
#include "tempo/refine.h"

#include <algorithm>
#include <cmath>

namespace cadmira::tempo {
namespace {

constexpr double kGridStepOctaves = 1.0 / 240.0; // salience sampled every ~0.3%
constexpr double kSearchMinBpm = 40.0;
constexpr double kSearchMaxBpm = 250.0;
// Tempi of popular and dance music cluster on a log scale around here, most between
// about 75 and 175 BPM; the prior is a log-normal over that spread.
constexpr double kPriorCentreBpm = 130.0;
constexpr double kPriorWidthOctaves = 0.5;
// Offbeats stronger than this share of the beats leave a level unaccented.
constexpr double kUnaccentedRatio = 0.85;
// A beat of popular music usually carries about two distinct onsets (the beat and
// one between); the slower level of a fast tune carries many more, the faster
// level of a slow one fewer. The features measure the log2 distance from that.
constexpr double kOnsetsPerBeat = 2.0;
// The cap on the offbeat/beat ratios the "oom-pah" evidence compares.
constexpr double kRegisterEvennessCap = 2.0;
// Bass on odd beats at least this strong relative to even beats: on every beat.
constexpr double kBassOnEveryBeat = 0.5;
// The afterbeat of an oom-pah is a played onset about as strong as the beat; a
// level whose half-beats carry less than this share of its beats' onset strength
// (a slow ballad's arpeggio between bass notes) is not one.
constexpr double kAfterbeatMinEvenness = 0.35;
// With the beats taken from the weaker onsets, the registers must alternate by
// this much more (in evenness units, capped at kRegisterEvennessCap) to count.
constexpr double kSwappedAfterbeatMargin = 1.2;
// A beat's accents group in threes when they do so by this much more than in twos;
// it divides in three when the onsets at its thirds outweigh those halfway by more
// than this log ratio.
constexpr double kTripleMeterMargin = 0.1;
constexpr double kTernarySubdivisionLog = 0.7;
// Added to the strengths halfway and at the thirds between beats before their ratio
// is taken: a tenth of an average frame, so that silence in both reads as neither.
constexpr double kSubdivisionFloor = 0.1;
struct Ratio {
    int p;
    int q;
};
// The levels considered, as tempo ratios p/q of the anchor: quarters, thirds,
// halves and the triple/duple relations between them.
constexpr Ratio kLevels[] = {{1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
                             {3, 2}, {2, 1}, {3, 1}, {4, 1}};
// Played beats land a few milliseconds off any exact grid; the accent features
// take the strongest onset within this many frames (about 9 ms) of each grid beat.
constexpr int kTimingSlackFrames = 1;

// Whether a level belongs to the metrical hierarchy of the beat as the beat's
// tracked beats show it: the faster levels divide the beat as it divides (in two or
// in three), the slower ones group beats as its accents group (in twos or threes).
bool isMetricalRelative(const TempoCandidate& level, const TempoCandidate& beat) {
    const double ratio = level.bpm / beat.bpm;
    auto is = [&](double r) { return std::abs(ratio / r - 1.0) < 0.01; };
    const double subdivision = beat.features[static_cast<std::size_t>(LevelFeature::Subdivision)];
    const bool dividesInThree = subdivision < -kTernarySubdivisionLog;
    const bool groupsInThree = beat.meter.triple > beat.meter.duple + kTripleMeterMargin;
    return is(1.0) || (dividesInThree ? is(3.0) || is(6.0) : is(2.0) || is(4.0)) ||
           (groupsInThree ? is(1.0 / 3.0) || is(1.0 / 6.0) : is(0.5) || is(0.25));
}

// Each frame replaced by the largest value within `radius` frames of it.
std::vector<float> slackened(std::span<const float> onsets, int radius) {
    std::vector<float> out(onsets.size(), 0.0f);
    const auto n = static_cast<std::ptrdiff_t>(onsets.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, i - radius);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(n - 1, i + radius);
        out[static_cast<std::size_t>(i)] =
            *std::max_element(onsets.begin() + lo, onsets.begin() + hi + 1);
    }
    return out;
}

// How clearly a level alternates bass on its beats with a played afterbeat in the
// middle register (0 = not at all), with the beats on the grid given by `beat`
// and the afterbeats half a beat later.
double afterbeatEvidence(double beat, double offbeat, const std::array<double, 3>& registerBeat,
                         const std::array<double, 3>& registerOffbeat, double bassBalance) {
    const double evenness = beat > 0.0 ? offbeat / beat : 0.0;
    if (bassBalance < kBassOnEveryBeat || evenness < kAfterbeatMinEvenness) {
        return 0.0;
    }
    auto registerEvenness = [&](std::size_t r) {
        return registerBeat[r] > 1e-3
                   ? std::min(kRegisterEvennessCap, registerOffbeat[r] / registerBeat[r])
                   : (registerOffbeat[r] > 0.0 ? kRegisterEvennessCap : 0.0);
    };
    return std::max(0.0, registerEvenness(1) - registerEvenness(0));
}

} // namespace

std::vector<TempoCandidate> findCandidates(std::span<const float> acf,
                                           std::span<const float> onsets, double frameRate,
                                           double minBpm, double maxBpm,
                                           std::span<const std::vector<float>> registers) {
    // The strongest periodicity over a wide span of tempi anchors the metrical grid.
    double anchorBpm = 0.0;
    double anchorSalience = 0.0;
    for (double octave = std::log2(kSearchMinBpm); octave <= std::log2(kSearchMaxBpm);
         octave += kGridStepOctaves) {
        const double bpm = std::exp2(octave);
        const double salience = periodSalience(acf, 60.0 * frameRate / bpm);
        if (salience > anchorSalience) {
            anchorSalience = salience;
            anchorBpm = bpm;
        }
    }
    std::vector<TempoCandidate> out;
    if (!(anchorSalience > 0.0)) {
        return out;
    }
    const BeatGrid anchor = fitBeatGrid(onsets, 60.0 * frameRate / anchorBpm, 0.006);
    const std::vector<float> slack = slackened(onsets, kTimingSlackFrames);
    std::vector<std::vector<float>> registerSlack;
    for (const auto& r : registers) {
        registerSlack.push_back(slackened(r, kTimingSlackFrames));
    }
    // Distinct onsets: local maxima above the mean strength.
    double onsetCount = 0.0;
    for (std::size_t i = 1; i + 1 < onsets.size(); ++i) {
        if (onsets[i] > 1.0f && onsets[i] >= onsets[i - 1] && onsets[i] > onsets[i + 1]) {
            onsetCount += 1.0;
        }
    }
    const double onsetsPerSecond =
        onsets.empty() ? 0.0 : onsetCount * frameRate / static_cast<double>(onsets.size());
    // Every metrical level shares the anchor's time base: its beats coincide with
    // the anchor's every q anchor beats, so its phase is one of q anchor beats.
    for (const auto [p, q] : kLevels) {
        const double period = anchor.period * q / p;
        const double bpm = 60.0 * frameRate / period;
        if (bpm < minBpm || bpm > maxBpm) {
            continue;
        }
        TempoCandidate c;
        c.bpm = bpm;
        c.p = p;
        c.q = q;
        c.salience = periodSalience(acf, period);
        double phase = anchor.phase;
        c.pulse = -1.0;
        for (int j = 0; j < q; ++j) {
            const double candidatePhase = std::fmod(anchor.phase + j * anchor.period, period);
            const double fit = gridMean(slack, period, candidatePhase);
            if (fit > c.pulse) {
                c.pulse = fit;
                phase = candidatePhase;
            }
        }
        c.offbeat = gridMean(slack, period, phase + period / 2.0);
        for (std::size_t r = 0; r < registerSlack.size() && r < 3; ++r) {
            c.registerPulse[r] = gridMean(registerSlack[r], period, phase);
            c.registerOffbeat[r] = gridMean(registerSlack[r], period, phase + period / 2.0);
        }
        c.onsetsPerBeat = onsetsPerSecond * 60.0 / bpm;
        if (!registerSlack.empty()) {
            auto balance = [&](double start) {
                const double even = gridMean(registerSlack[0], 2.0 * period, start);
                const double odd = gridMean(registerSlack[0], 2.0 * period, start + period);
                const double stronger = std::max(even, odd);
                return stronger > 0.0 ? std::min(even, odd) / stronger : 0.0;
            };
            c.bassBalance = balance(phase);
            c.offbeatBassBalance = balance(phase + period / 2.0);
        }
        const std::vector<double> beats = trackBeats(onsets, period);
        c.meter = judgeBeats(slack,
                             registerSlack.empty() ? std::span<const float>{}
                                                   : std::span<const float>(registerSlack[0]),
                             beats);
        out.push_back(c);
    }
    return out;
}

double tempoPrior(double bpm) {
    const double z = std::log2(bpm / kPriorCentreBpm) / kPriorWidthOctaves;
    return std::exp(-0.5 * z * z);
}

LevelFeatures levelFeatures(const TempoCandidate& c, bool fasterAnswerable) {
    LevelFeatures x{};
    auto set = [&](LevelFeature f, double v) { x[static_cast<std::size_t>(f)] = v; };
    // Periodicity is the evidence that the level repeats at all; the grid fit tells
    // how clearly its beats are marked.
    set(LevelFeature::LogSalience, std::log(std::max(c.salience, 1e-6)));
    set(LevelFeature::LogPulse, std::log(std::max(c.pulse, 1e-6)));
    set(LevelFeature::LogPrior, std::log(tempoPrior(c.bpm)));
    const double evenness = c.pulse > 0.0 ? c.offbeat / c.pulse : 0.0;
    set(LevelFeature::Evenness, std::min(evenness, kRegisterEvennessCap));
    if (fasterAnswerable) {
        // A level whose half-beats are as strong as its beats has no accent of its
        // own: every onset it marks is one of twice as many equal pulses, and the
        // listener taps those when that faster level is a tempo we may answer.
        // Without this an even pulse above the prior's centre (clicks at 200) would
        // be reported at half speed.
        set(LevelFeature::Unaccented, std::max(0.0, evenness - kUnaccentedRatio));
        // Bass on every beat of this level and chords or snare in the middle
        // register on its offbeats (oom-pah, two-beat, a backbeat between bass
        // notes) means the faster level, where bass and afterbeat alternate, is the
        // beat. A rock beat differs: its kick falls on every other beat only, with
        // the snare between. The grid's phase follows whichever onsets are
        // stronger, so it may sit on the afterbeats with the bass between them
        // (a guitar chop louder than the bass): the pattern is also judged with the
        // beats and afterbeats swapped. That reading must be clear, though: a slow
        // groove whose bass syncopates on the offbeats under chords on the beat
        // is no oom-pah.
        set(LevelFeature::Afterbeat,
            std::max(afterbeatEvidence(c.pulse, c.offbeat, c.registerPulse, c.registerOffbeat,
                                       c.bassBalance),
                     afterbeatEvidence(c.offbeat, c.pulse, c.registerOffbeat, c.registerPulse,
                                       c.offbeatBassBalance) -
                         kSwappedAfterbeatMargin));
    }
    const double density = std::log2(std::max(c.onsetsPerBeat, 0.05) / kOnsetsPerBeat);
    set(LevelFeature::DensitySquared, density * density);
    set(LevelFeature::Density, density);
    const MeterEvidence& m = c.meter;
    set(LevelFeature::LogOnBeat, std::log(std::max(m.onBeat, 1e-3)));
    set(LevelFeature::Subdivision,
        std::log((m.halves + kSubdivisionFloor) / (m.thirds + kSubdivisionFloor)));
    set(LevelFeature::Duple, m.duple);
    set(LevelFeature::Triple, m.triple);
    set(LevelFeature::Steadiness, m.steadiness);
    set(LevelFeature::Ternary, (c.p % 3 == 0 || c.q % 3 == 0) ? 1.0 : 0.0);
    return x;
}

OctaveChoice chooseOctave(std::vector<TempoCandidate>& candidates, double minBpm, double maxBpm,
                          const OctaveChoice* beat, std::span<const double> scores) {
    auto answerable = [&](const TempoCandidate& c) { return c.bpm >= minBpm && c.bpm <= maxBpm; };
    // The faster-level rules below only apply when that faster level is one we
    // may answer: outside the range it is no alternative.
    auto hasDouble = [&](const TempoCandidate& c) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const TempoCandidate& o) {
            return answerable(o) && std::abs(o.bpm / (2.0 * c.bpm) - 1.0) < 0.01;
        });
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        auto& c = candidates[i];
        c.features = levelFeatures(c, hasDouble(c));
        c.score = 0.0;
        for (std::size_t f = 0; f < kLevelFeatureCount; ++f) {
            c.score += kLevelWeights[f] * c.features[f];
        }
        if (scores.size() == candidates.size()) {
            c.score = scores[i] + kRulesShare * c.score;
        }
    }

    // Best first; among equal scores the earlier level.
    std::vector<std::size_t> inRange;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (answerable(candidates[i])) {
            inRange.push_back(i);
        }
    }
    std::stable_sort(inRange.begin(), inRange.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].score > candidates[b].score;
    });
    OctaveChoice choice;
    choice.chances.assign(candidates.size(), 0.0);
    if (inRange.empty()) {
        // No level of this music lies inside the range: the nearest one is still
        // its tempo, which the caller can tell from the range it gave.
        auto distance = [&](const TempoCandidate& c) {
            return c.bpm < minBpm ? std::log2(minBpm / c.bpm) : std::log2(c.bpm / maxBpm);
        };
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            if (distance(candidates[i]) < distance(candidates[choice.chosen])) {
                choice.chosen = i;
            }
        }
        return choice;
    }
    // The scores are log-likelihoods; their softmax over the levels that may be
    // answered reads as the chance that each is right.
    double sum = 0.0;
    for (const std::size_t i : inRange) {
        choice.chances[i] = std::exp(candidates[i].score - candidates[inRange[0]].score);
        sum += choice.chances[i];
    }
    for (double& chance : choice.chances) {
        chance /= sum;
    }
    choice.chosen = inRange[0];
    if (inRange.size() > 1) {
        choice.runnerUp = inRange[1];
    }
    choice.confidence = choice.chances[choice.chosen];
    // Inside a range, the levels of the beat's own metrical hierarchy are the ones
    // chosen from: a level at 1.5 times the beat of binary music is no tempo a
    // listener taps, however well the prior likes where it lies; in a waltz, three
    // times the bar is. The answer is then right when the beat was right up to its
    // hierarchy, which is what its confidence says.
    if (inRange.size() < 2 || beat == nullptr || beat->chosen >= candidates.size() ||
        beat->chances.size() != candidates.size()) {
        return choice;
    }
    const TempoCandidate& tapped = candidates[beat->chosen];
    const auto relative = std::find_if(inRange.begin(), inRange.end(), [&](std::size_t i) {
        return isMetricalRelative(candidates[i], tapped);
    });
    if (relative == inRange.end()) {
        return choice;
    }
    choice.chosen = *relative;
    choice.runnerUp = OctaveChoice::npos;
    for (const std::size_t i : inRange) {
        if (i != choice.chosen) {
            choice.runnerUp = i;
            break;
        }
    }
    choice.confidence = 0.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (isMetricalRelative(candidates[i], tapped)) {
            choice.confidence += beat->chances[i];
        }
    }
    return choice;
}

} // namespace cadmira::tempo
