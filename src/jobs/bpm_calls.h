#pragma once
// TEMPORARY until the audio layer declares its BPM calls.
#include "audio/audio_library.h"
namespace cadmira::jobs {
inline constexpr std::uint32_t kFxBpmBackground = 1, kFxBpmMult2 = 2, kFxFreeSource = 0x10000;
inline float FxBpmDecodeGet(audio::AudioLibrary&, audio::Handle, float, float, std::uint32_t,
                            std::uint32_t) {
    return 0.0f;
}
inline bool FxBpmFree(audio::AudioLibrary& a, audio::Handle h) {
    return a.StreamFree(h);
}
} // namespace cadmira::jobs
