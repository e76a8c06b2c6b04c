#pragma once
// One tempo measurement of one file, the way the program measures: the file is opened
// once as a decode-only stream (or, when it holds no MPEG audio, as a module), its
// first seconds are handed to the tempo call, and the channel is released with the
// detection. Shared by the jobs, cadmira-cli and the benchmarks. Safe to call from
// several threads at once: each call has its own channel and reads its own error code.

#include "audio/audio_library.h"

#include <string_view>

namespace cadmira::audio {

struct TempoMeasurement {
    // The tempo in BPM; 0 when there is none to find (silence, no beat, an empty span)
    // and when the measurement failed.
    float bpm = 0.0f;
    // How sure the measurement is, and the runner-up tempo (see BpmDetail).
    float confidence = 0.0f;
    float alternative = 0.0f;
    // kErrorOk, or the audio layer's code for why the file could not be measured.
    int error = kErrorOk;
    // False when the file opened neither as a stream nor as a module (error says why).
    bool loaded = true;

    [[nodiscard]] bool failed() const { return error != kErrorOk; }
};

// Measures [0, seconds) of the file at `path` (local 8-bit file name bytes), within the
// tempo range word `minMaxBpm` (bpmRangeWord; 0: the estimator's default range).
[[nodiscard]] TempoMeasurement MeasureTempo(AudioLibrary& audio, std::string_view path,
                                            float seconds, std::uint32_t minMaxBpm = 0);

} // namespace cadmira::audio
