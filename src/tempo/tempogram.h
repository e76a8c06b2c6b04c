#pragma once
// The picture the tempo network judges: how the onsets of each register (bass,
// middle, treble) repeat, and how those of one register follow another's, at
// every beat period, on a log-tempo axis. A piece played faster only shifts the
// picture along that axis, so one network weighs the same evidence at every tempo.
//
// bench/tempo/training/tempo_picture.py computes the same picture for training;
// the two must change together.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace cadmira::tempo {

// The log-tempo axis: kGridBins tempi, kBinsPerOctave to the octave, from
// kGridMinBpm up (7.5 .. ~1200 BPM: a quarter of the slowest tempo answered to four
// times the fastest).
inline constexpr int kBinsPerOctave = 32;
inline constexpr double kGridMinBpm = 7.5;
inline constexpr int kGridBins = 235;
double gridBpm(double bin);

// Correlation channels: each register with itself, then each ordered pair of
// registers (the first register's onsets followed, one period later, by the
// second's): bass-middle, middle-bass, bass-treble, treble-bass, middle-treble,
// treble-middle.
inline constexpr std::size_t kRegisterCount = 3;
inline constexpr std::size_t kCorrelationChannels = 9;
// Per register, the log of the spread of its onset strength (1 = mean): how
// marked its onsets are.
inline constexpr std::size_t kGlobalFeatures = kRegisterCount;

struct Tempogram {
    // [channel][bin]: the normalised correlation (-1..1) at the beat period of the
    // bin's tempo, the largest within the bin's span of periods.
    std::array<std::array<float, kGridBins>, kCorrelationChannels> correlation{};
    std::array<float, kGlobalFeatures> global{};
};

// From the detrended onset strength of each register (periodicity.h's
// detrendOnsets) at this frame rate. Registers of unequal length use the shortest.
Tempogram computeTempogram(std::span<const std::vector<float>> registers, double frameRate);

} // namespace cadmira::tempo
