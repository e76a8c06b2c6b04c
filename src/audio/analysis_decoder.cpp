/*
 * Decodes a time span of a file and pushes it to the sink piece by piece. The path overload opens
 * a stream and hands it to the stream overload, which seeks to the start, calls begin once and
 * then loops over reads until the span or the file ends.
 */
#include "audio/analysis_decoder.h"

#include "audio/mpeg_stream.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cadmira::audio {

SpanDecodeStatus decodeMonoSpan(const std::string& path, double startSeconds, double endSeconds,
                                const SpanDecodeSink& sink) {
    // Written as negated comparisons so that a NaN start or end is refused too. Checking here
    // already saves opening the file for an empty span.
    if (!(endSeconds > startSeconds) || !(startSeconds >= 0.0)) {
        return SpanDecodeStatus::EmptySpan;
    }
    // The same probe, tag skipping and resync as playback; only the output differs.
    int error = 0;
    const auto stream = MpegStream::open(path, 0, 0, kAnalysisFormat, error);
    if (!stream) {
        return SpanDecodeStatus::OpenFailed;
    }
    return decodeMonoSpan(*stream, startSeconds, endSeconds, sink);
}

SpanDecodeStatus decodeMonoSpan(MpegStream& stream, double startSeconds, double endSeconds,
                                const SpanDecodeSink& sink) {
    if (!(endSeconds > startSeconds) || !(startSeconds >= 0.0)) {
        return SpanDecodeStatus::EmptySpan;
    }
    // The loop counts single floats as moments in time, which holds only for one channel.
    if (stream.channels() != 1 || stream.rate() <= 0) {
        return SpanDecodeStatus::OpenFailed;
    }
    const auto rate = static_cast<double>(stream.rate());
    const auto first = static_cast<std::uint64_t>(std::llround(startSeconds * rate));
    const double spanSamples = (endSeconds - startSeconds) * rate;
    // The cap keeps the conversion to an integer defined when the end is huge or infinite. At
    // 11025 Hz, 10 s to 20 s gives first = 110250 and wanted = 110250.
    const auto wanted = static_cast<std::uint64_t>(std::min(spanSamples, 1e15));
    if (first > 0 && !stream.seek(first)) {
        return SpanDecodeStatus::EmptySpan; // the span starts past the end
    }
    if (sink.begin) {
        sink.begin(stream.rate());
    }
    std::vector<float> buffer(16384);
    std::uint64_t done = 0;
    int lastPercent = -1;
    while (done < wanted) {
        const std::size_t count = stream.readFloat(buffer);
        if (count == 0) {
            break; // the end of the file (a damaged stretch is skipped by the stream)
        }
        // The last read may run past the span, so it is cut. With full reads, the example takes
        // six of 16384 samples and 11946 of the seventh.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, wanted - done));
        done += take;
        if (sink.samples) {
            sink.samples(std::span<const float>(buffer).first(take));
        }
        // Limits progress calls to one per whole percent, however small the reads are.
        const int percent = static_cast<int>(100.0 * static_cast<double>(done) / spanSamples);
        if (sink.progress && percent != lastPercent) {
            lastPercent = percent;
            sink.progress(static_cast<double>(done) / spanSamples);
        }
    }
    // A span shorter than one sample leaves wanted at 0 and ends here as empty, after begin was
    // called.
    return done > 0 ? SpanDecodeStatus::Ok : SpanDecodeStatus::EmptySpan;
}

} // namespace cadmira::audio
