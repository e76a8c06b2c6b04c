#include "audio/measure_tempo.h"

namespace cadmira::audio {

namespace {

constexpr std::uint32_t kModuleFlags = kMusicDecode | kMusicPrescan | kMusicRamp;
// Background, the doubling check, and the channel released together with the detection.
constexpr std::uint32_t kBpmFlags = kFxBpmBackground | kFxBpmMult2 | kFxFreeSource;

} // namespace

TempoMeasurement MeasureTempo(AudioLibrary& audio, std::string_view path, float seconds,
                              std::uint32_t minMaxBpm) {
    TempoMeasurement result;
    Handle channel = audio.StreamCreateFile(false, path, 0, 0, kStreamDecode);
    if (channel == 0) {
        // Not MPEG audio: it may still be a tracker module, measured on its own channel.
        channel = audio.MusicLoad(false, path, 0, 0, kModuleFlags, 0);
    }
    if (channel == 0) {
        result.error = audio.ErrorGetCode();
        if (result.error == kErrorOk) {
            result.error = kErrorUnknown;
        }
        result.loaded = false;
        return result;
    }
    result.bpm = audio.FX_BPM_DecodeGet(channel, 0.0f, seconds, minMaxBpm, kBpmFlags, {});
    if (result.bpm == 0.0f) {
        result.error = audio.ErrorGetCode(); // 0 is also the answer for "no tempo"
    }
    if (BpmDetail detail; !result.failed() && audio.FX_BPM_GetDetail(channel, detail)) {
        result.confidence = detail.confidence;
        result.alternative = detail.alternative;
    }
    audio.FX_BPM_Free(channel); // releases the channel too
    return result;
}

} // namespace cadmira::audio
