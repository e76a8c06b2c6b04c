#pragma once
// Drum patterns of exactly known tempo: kick, snare and hi-hat hits placed on a
// beat grid, for tempo fixtures closer to real music than plain clicks.

#include "support/synth.h"

#include <cstdint>
#include <vector>

namespace cadmira::testsupport {

enum class Drum { Kick, Snare, HiHat };

struct DrumHit {
    double beat = 0.0; // position within the pattern, in beats
    Drum drum = Drum::Kick;
    double gain = 1.0;
};

struct DrumPattern {
    double lengthBeats = 4.0; // the pattern repeats after this many beats
    std::vector<DrumHit> hits;
};

// Kick on 1 and 3, snare on 2 and 4, hi-hat on every eighth.
DrumPattern rockPattern();
// As rock, with the off-beat eighths of the hi-hat delayed to the last third of the
// beat (swing).
DrumPattern swingPattern();
// Kick on 1, the "and" of 2 and 3; snare on 2 and 4; hi-hat on the quarters.
DrumPattern syncopatedPattern();
// Two-beat: a soft bass drum on 1 and 3 under a loud afterbeat on 2 and 4, nothing
// else (a fast polka or a guitar chop over the bass).
DrumPattern twoBeatPattern();
// 6/8 felt in two: the beat is the dotted quarter (three eighths). Kick on beat 1,
// snare on beat 2, hi-hat on every eighth.
DrumPattern sixEightPattern();

// The pattern repeated at `bpm` beats per minute for `seconds`.
Pcm drumTrack(const DrumPattern& pattern, double bpm, double seconds, int rate = 44100,
              int channels = 2, std::uint32_t seed = 7);

} // namespace cadmira::testsupport
