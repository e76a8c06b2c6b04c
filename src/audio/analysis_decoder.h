#pragma once
// Reads a span of an MP3 file as mono float samples at a reduced rate: all the
// tempo estimator needs, and much cheaper than decoding at full rate in stereo.
// libmpg123 mixes to mono and halves or quarters the rate inside its synthesis
// filter, so the saving is real decoding work, not a conversion afterwards. The
// file is opened as an MpegStream (same probe, tag skipping and resync as playback)
// with an analysis output format: 44.1 kHz -> 11025 Hz, 48 kHz -> 12 kHz,
// 32 kHz -> 8 kHz, 22.05 kHz -> 11025 Hz; rates at or below 12 kHz stay as they are.

#include "audio/mpeg_stream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace cadmira::audio {

enum class SpanDecodeStatus {
    Ok,
    OpenFailed,   // the file could not be opened or is not MPEG audio
    EmptySpan,    // the span holds no audio (zero length, or starts past the end)
    DecodeFailed, // a hard decoder error inside the span
};

struct SpanDecodeSink {
    // Called once before any samples, with the rate of the samples to come.
    std::function<void(int sampleRate)> begin;
    // Called for each decoded piece, in order.
    std::function<void(std::span<const float> mono)> samples;
    // Fraction of the span done, 0..1, rising.
    std::function<void(double fraction)> progress;
};

// The decoder output the measurement reads: mono float at a half or quarter of the
// rate, made inside libmpg123's synthesis.
inline constexpr DecodeFormat kAnalysisFormat{
    .sample = DecodeFormat::Sample::Float32, .mono = true, .reducedRate = true};

// Decodes [startSeconds, endSeconds) of the file. endSeconds past the end of the
// file stops at the end. Memory is bounded by one decoder buffer, not by the span.
SpanDecodeStatus decodeMonoSpan(const std::string& path, double startSeconds, double endSeconds,
                                const SpanDecodeSink& sink);
// The same over a stream opened with kAnalysisFormat and not read yet (for instance
// reopened from a channel's own stream).
SpanDecodeStatus decodeMonoSpan(MpegStream& stream, double startSeconds, double endSeconds,
                                const SpanDecodeSink& sink);

} // namespace cadmira::audio
