#pragma once
// The audio library the program plays and measures through. One interface whose
// calls mirror the ones the program makes, with the same conventions:
//   - handles are 32-bit, 0 means failure; the reason is left in ErrorGetCode();
//   - positions and lengths are bytes of 16-bit interleaved PCM at the stream's
//     own rate and channel count;
//   - seconds are 32-bit floats;
//   - paths are local 8-bit text (QFile::encodeName on the Qt side).
// The real implementation is AudioEngine (libmpg123, libopenmpt, SDL2, the tempo
// estimator); FakeAudio stands in for it in tests.

#include <cstdint>
#include <functional>
#include <string_view>

namespace cadmira::audio {

using Handle = std::uint32_t;
using QWord = std::uint64_t;

// The version word: major.minor in the high 16 bits.
inline constexpr std::uint32_t kApiVersion = 0x0203;

// StreamCreateFile flags.
inline constexpr std::uint32_t kStreamDecode = 0x200000; // read by the caller only, never played
// MusicLoad flags.
inline constexpr std::uint32_t kMusicDecode = 0x200000;
inline constexpr std::uint32_t kMusicPrescan = 0x20000; // exact length
inline constexpr std::uint32_t kMusicRamp = 0x200;      // soften sample starts

// SetConfig options.
inline constexpr std::uint32_t kConfigBuffer = 0;       // playback buffer, ms
inline constexpr std::uint32_t kConfigUpdatePeriod = 1; // mixing period, ms

// ChannelIsActive results.
inline constexpr std::uint32_t kActiveStopped = 0;
inline constexpr std::uint32_t kActivePlaying = 1;
inline constexpr std::uint32_t kActiveStalled = 2;
inline constexpr std::uint32_t kActivePaused = 3;

// FX_BPM_DecodeGet flags.
inline constexpr std::uint32_t kFxBpmBackground = 1; // accepted; the call always returns the result
inline constexpr std::uint32_t kFxBpmMult2 = 2;      // accepted; see FX_BPM_DecodeGet
inline constexpr std::uint32_t kFxFreeSource = 0x10000; // FX_BPM_Free releases the stream too

// Progress of a tempo measurement: the handle and the percentage of the span done.
using BpmProgressProc = std::function<void(Handle, float)>;

// The tempo range word of FX_BPM_DecodeGet: the lowest tempo in the low 16 bits,
// the highest in the high 16 bits (whole BPM).
constexpr std::uint32_t bpmRangeWord(std::uint16_t minBpm, std::uint16_t maxBpm) {
    return static_cast<std::uint32_t>(minBpm) | (static_cast<std::uint32_t>(maxBpm) << 16);
}

// What a tempo measurement found besides the tempo, for callers that show how sure
// it is (FX_BPM_GetDetail).
struct BpmDetail {
    float bpm = 0.0f; // what FX_BPM_DecodeGet returned
    // The chance that bpm is the metrical level a listener would tap, among the
    // levels inside the range (0..1). 1 when no other level of the music lies in
    // the range; 0 when there is no tempo or no level lies in the range (bpm is
    // then the nearest level outside it).
    float confidence = 0.0f;
    // The second-best level inside the range in BPM, on the same beat grid as bpm
    // (x2, x1/2, x3/2, x2/3, ... of it exactly); 0 when there is none.
    float alternative = 0.0f;
};

// Below this confidence a measurement is worth a second look: on the development and
// held-out material the tempo is right for only about half of such files, against
// more than nine in ten from 0.9 on.
inline constexpr float kUncertainBelowConfidence = 0.7f;

// Error codes of ErrorGetCode (the last failure of a call made on the calling thread).
enum ErrorCode : int {
    kErrorOk = 0,            // the last call succeeded
    kErrorMemory = 1,        // out of memory
    kErrorFileOpen = 2,      // the file could not be opened or read
    kErrorDriver = 3,        // no output driver available
    kErrorHandle = 5,        // invalid or released handle
    kErrorFormat = 6,        // unsupported sample format / rate
    kErrorPosition = 7,      // position outside the stream
    kErrorInit = 8,          // Init has not been called successfully
    kErrorAlready = 14,      // already initialised
    kErrorIllegalParam = 20, // an illegal argument
    kErrorDevice = 23,       // no such device / device failed to open
    kErrorNotPlaying = 24,   // the channel is not playing (pause of a stopped channel)
    kErrorNotAvailable = 37, // the call is not available (e.g. a decode-only stream played)
    kErrorFileFormat = 41,   // the file is not audio of a supported format
    kErrorUnknown = -1,
};

class AudioLibrary {
public:
    virtual ~AudioLibrary() = default;

    // High 16 bits: kApiVersion.
    virtual std::uint32_t GetVersion() = 0;
    // kConfigBuffer (10..5000 ms) and kConfigUpdatePeriod (5..100 ms); values outside
    // are clamped. They shape the device's buffer at the next Init. Other options:
    // kErrorIllegalParam.
    virtual bool SetConfig(std::uint32_t option, std::uint32_t value) = 0;
    // Opens 16-bit stereo output at frequency (0: 44100). device -1 is the default
    // output device, 1.. the system's devices in their order; window is an opaque
    // owner (may be null). Fails with kErrorAlready, kErrorDriver (no audio driver),
    // kErrorDevice (no such device, or it failed to open) or kErrorFormat (rate).
    virtual bool Init(int device, std::uint32_t frequency, std::uint32_t flags, void* window) = 0;
    // Releases the output device and every stream still open. Last call of a run.
    // kErrorInit when there is no device.
    virtual bool Free() = 0;
    virtual int ErrorGetCode() = 0;

    // A stream of MPEG audio (layers I-III) over [offset, offset + length) of the file
    // (length 0: to the end). flags: 0 to play (needs Init, else kErrorInit),
    // kStreamDecode to read it through the tempo calls only (works without Init).
    // Handle 0 with kErrorFileOpen (missing, unreadable, a folder), kErrorFileFormat
    // (no run of valid MPEG frames: not audio), kErrorMemory; inMemory is not
    // supported (kErrorNotAvailable).
    virtual Handle StreamCreateFile(bool inMemory, std::string_view path, QWord offset,
                                    QWord length, std::uint32_t flags) = 0;
    // A tracker module rendered in stereo at frequency (0: the device's rate, 44100
    // without a device). kMusicDecode as kStreamDecode; the length is always exact.
    // Same failure codes as StreamCreateFile.
    virtual Handle MusicLoad(bool inMemory, std::string_view path, QWord offset,
                             std::uint32_t length, std::uint32_t flags,
                             std::uint32_t frequency) = 0;
    // Harmless on 0 or on a released handle (returns false, sets kErrorHandle).
    virtual bool StreamFree(Handle handle) = 0;
    virtual bool MusicFree(Handle handle) = 0;

    // Plays or resumes; restart=true plays from the start. A decode-only channel
    // cannot be played (kErrorNotAvailable).
    virtual bool ChannelPlay(Handle handle, bool restart) = 0;
    // kErrorNotPlaying unless the channel is playing.
    virtual bool ChannelPause(Handle handle) = 0;
    // Stops playback; the position stays where it was.
    virtual bool ChannelStop(Handle handle) = 0;
    // kActiveStopped, kActivePlaying or kActivePaused. A stream that reached its end
    // reports stopped (and stays at its end). A decode-only channel reports playing
    // until it has been read to its end.
    virtual std::uint32_t ChannelIsActive(Handle handle) = 0;
    // frequency -1 and pan -101 keep the current values; volume 0..100 (-1 keeps it),
    // linear; frequency 100..100000 Hz plays at that rate, 0 at the stream's own; pan
    // -100 (left) .. 100 (right). Anything else: kErrorIllegalParam.
    virtual bool ChannelSetAttributes(Handle handle, int frequency, int volume, int pan) = 0;
    // Length and position in bytes; QWord(-1) on failure. The length is exact: from
    // the info frame when the file has one, else from a scan of every frame header
    // (done once, on the first call). The position of a playing channel is what has
    // been handed to the device.
    virtual QWord ChannelGetLength(Handle handle) = 0;
    virtual QWord ChannelGetPosition(Handle handle) = 0;
    // Rounded down to a whole sample frame; kErrorPosition past the end.
    virtual bool ChannelSetPosition(Handle handle, QWord position) = 0;
    // At the channel's own rate and channel count. Negative on failure.
    virtual float ChannelBytes2Seconds(Handle handle, QWord position) = 0;

    // Measures the tempo of [start, end) seconds of a decode stream (or module) and
    // returns it in BPM; 0 when there is no tempo to find (silence, no beat, a span
    // of zero seconds or one that starts past the end) or on failure (kErrorHandle
    // for an invalid handle). minMaxBpm (bpmRangeWord): the lowest tempo in the low
    // 16 bits, the highest in the high 16 bits; 0 = the estimator's default range
    // (50..220); min >= max (both given) is kErrorIllegalParam. The estimator weighs
    // the same metrical levels of the music (beat, half, double, thirds) whatever
    // the range and answers with the best one inside it, so a range of any width
    // gets the level a listener would tap there, not a result doubled or halved
    // into it. Only when no level lies inside (a range narrower than an octave
    // between two levels) is the answer the level nearest to it, outside the
    // range. kFxBpmMult2 (report the beat, not half of it) is what the estimator
    // does anyway.
    // kFxBpmBackground is accepted; the call returns once the span is scanned, on the
    // caller's thread. progress (may be empty) gets rising percentages, 100 last.
    // The handle keeps a detection state until FX_BPM_Free, even when the call fails.
    virtual float FX_BPM_DecodeGet(Handle handle, float startSeconds, float endSeconds,
                                   std::uint32_t minMaxBpm, std::uint32_t flags,
                                   BpmProgressProc progress) = 0;
    // The details of the last FX_BPM_DecodeGet on this handle (all 0 when it failed
    // or found no tempo), kept with its detection state until FX_BPM_Free. False
    // with kErrorHandle when the handle has no detection state.
    virtual bool FX_BPM_GetDetail(Handle handle, BpmDetail& detail) = 0;
    // Frees the detection state of a handle and, when DecodeGet was given
    // kFxFreeSource, the stream or module itself. False with kErrorHandle when the
    // handle has no detection state (so a second call is harmless).
    virtual bool FX_BPM_Free(Handle handle) = 0;
};

} // namespace cadmira::audio
