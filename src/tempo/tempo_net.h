#pragma once
// The tempo network: from the picture of how the onsets repeat (tempogram.h), the
// chance of each tempo being the one a listener taps, over the tempi an answer may
// take. For every tempo it weighs the picture at that tempo and at its multiples
// and fractions (a quarter to four times), where the metrical levels around a beat
// show; a small network shared by every tempo scores that evidence, and a softmax
// over the tempi makes them compete. The periodicity still finds the levels and
// the beat grid their exact tempo; the network says which level is the beat.
//
// Its weights (tempo_net_weights.h) are made by bench/tempo/training/tempo_net.py
// from generated music; plain loops in a fixed order, so every machine computes the
// same answer.

#include "tempo/tempogram.h"

#include <array>
#include <cstdint>

namespace cadmira::tempo {

// The tempi judged: kNetBins bins of the log-tempo axis from grid bin
// kNetFirstBin (30 BPM) on, up to about 300 BPM.
inline constexpr int kNetFirstBin = 2 * kBinsPerOctave;
inline constexpr int kNetBins = 107;

struct TempoBelief {
    // The chance of each tempo bin; they add up to 1.
    std::array<double, kNetBins> chance{};
    // The scores whose softmax they are.
    std::array<double, kNetBins> logit{};
};

TempoBelief judgeTempo(const Tempogram& picture);

// The network's belief in a tempo: the chance of the bins around it, each weighed
// by its nearness (within a bin and a half: about 3 %).
double beliefNear(const TempoBelief& belief, double bpm);

// A level's score for the octave decision: the log of the belief near its tempo,
// over the temperature that makes the softmax of the scores of the levels an answer
// may take a calibrated confidence.
double levelScore(const TempoBelief& belief, double bpm);

// The checksum (CRC-32, as zlib computes it) of the network's weights as stored,
// and the one recorded when they were made.
std::uint32_t netWeightsChecksum();
std::uint32_t netWeightsRecordedChecksum();

} // namespace cadmira::tempo
