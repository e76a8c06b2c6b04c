// The tempo calls of the audio engine: FX_BPM_DecodeGet, FX_BPM_GetDetail and
// FX_BPM_Free.
//
// A measurement reads only the span it is asked for. An MPEG stream gets a second
// decoder over its own open file (no new open, no new probe) that goes straight to
// mono at a quarter or half of the rate (analysis_decoder.h), which is all the estimator
// needs and much cheaper than the stream's own full-rate stereo output. Modules, and
// streams that cannot be decoded that way, are read from the channel itself and
// mixed down here.

#include "audio/analysis_decoder.h"
#include "audio/audio_engine.h"
#include "audio/mpeg_stream.h"
#include "tempo/estimate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace cadmira::audio {
namespace {

tempo::TempoRange rangeOf(std::uint32_t minMaxBpm) {
    return {static_cast<double>(minMaxBpm & 0xFFFFu), static_cast<double>(minMaxBpm >> 16)};
}

// Reads [start, end) seconds of a channel's own 16-bit PCM into the sink, mixed to
// mono. Used for modules and as the fallback for streams.
SpanDecodeStatus decodeChannelSpan(Channel& channel, double startSeconds, double endSeconds,
                                   const SpanDecodeSink& sink) {
    return channel.withSource([&](PcmSource& source) {
        const int rate = source.rate();
        const int channels = source.channels();
        if (rate <= 0 || channels <= 0) {
            return SpanDecodeStatus::DecodeFailed;
        }
        const auto first = static_cast<std::uint64_t>(std::llround(startSeconds * rate));
        const double spanFrames = (endSeconds - startSeconds) * rate;
        if (!source.seek(first)) {
            return SpanDecodeStatus::EmptySpan;
        }
        sink.begin(rate);
        constexpr std::size_t kFramesPerRead = 4096;
        std::vector<std::int16_t> pcm(kFramesPerRead * static_cast<std::size_t>(channels));
        std::vector<float> mono;
        std::uint64_t done = 0;
        const auto wanted = static_cast<std::uint64_t>(std::min(spanFrames, 1e15));
        while (done < wanted) {
            const std::size_t frames = source.read(pcm);
            if (frames == 0) {
                break;
            }
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(frames, wanted - done));
            mono.resize(take);
            for (std::size_t i = 0; i < take; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    sum +=
                        pcm[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
                }
                mono[i] = sum / (32768.0f * static_cast<float>(channels));
            }
            sink.samples(mono);
            done += take;
            sink.progress(static_cast<double>(done) / spanFrames);
        }
        return done > 0 ? SpanDecodeStatus::Ok : SpanDecodeStatus::EmptySpan;
    });
}

} // namespace

float AudioEngine::FX_BPM_DecodeGet(Handle handle, float startSeconds, float endSeconds,
                                    std::uint32_t minMaxBpm, std::uint32_t flags,
                                    BpmProgressProc progress) {
    const auto channel = findChannel(handle); // sets kErrorHandle when there is none
    if (!channel) {
        return 0.0f;
    }
    {
        // From here on the handle has a detection state, even if the measurement
        // fails: the caller releases the stream through FX_BPM_Free only. A new
        // measurement forgets what the last one found.
        std::lock_guard lock(bpmMutex_);
        bpmDetections_[handle] = {flags, {}};
    }
    const tempo::TempoRange range = rangeOf(minMaxBpm);
    if ((range.minBpm > 0.0 && range.maxBpm > 0.0 && range.minBpm >= range.maxBpm) ||
        !std::isfinite(startSeconds) || !std::isfinite(endSeconds) || startSeconds < 0.0f) {
        fail(kErrorIllegalParam);
        return 0.0f;
    }
    if (!(endSeconds > startSeconds)) {
        succeed(); // nothing to measure: no tempo
        return 0.0f;
    }

    std::optional<tempo::TempoEstimator> estimator;
    float lastPercent = -1.0f;
    SpanDecodeSink sink;
    sink.begin = [&](int rate) { estimator.emplace(rate, range); };
    sink.samples = [&](std::span<const float> mono) { estimator->push(mono); };
    sink.progress = [&](double fraction) {
        // Whole percents, rising, at most 99 until the estimate is done.
        const float percent =
            std::floor(static_cast<float>(std::clamp(fraction, 0.0, 0.99) * 100.0));
        if (progress && percent > lastPercent) {
            lastPercent = percent;
            progress(handle, percent);
        }
    };

    SpanDecodeStatus status = SpanDecodeStatus::OpenFailed;
    if (channel->kind() == Channel::Kind::Stream) {
        std::unique_ptr<MpegStream> reopened = channel->withSource([](PcmSource& source) {
            int error = 0;
            auto* stream = dynamic_cast<MpegStream*>(&source);
            return stream ? stream->reopen(kAnalysisFormat, error) : nullptr;
        });
        if (reopened) {
            status = decodeMonoSpan(*reopened, startSeconds, endSeconds, sink);
        }
    }
    if (status == SpanDecodeStatus::OpenFailed) {
        estimator.reset();
        status = decodeChannelSpan(*channel, startSeconds, endSeconds, sink);
    }
    switch (status) {
    case SpanDecodeStatus::Ok:
        break;
    case SpanDecodeStatus::EmptySpan:
        succeed(); // the span starts past the end: no tempo
        return 0.0f;
    case SpanDecodeStatus::OpenFailed:
        fail(kErrorFileOpen);
        return 0.0f;
    case SpanDecodeStatus::DecodeFailed:
        fail(kErrorFileFormat);
        return 0.0f;
    }
    const tempo::TempoAnalysis analysis = estimator ? estimator->analyse() : tempo::TempoAnalysis{};
    const BpmDetail detail{static_cast<float>(analysis.bpm),
                           static_cast<float>(analysis.confidence),
                           static_cast<float>(analysis.alternative)};
    {
        std::lock_guard lock(bpmMutex_);
        const auto it = bpmDetections_.find(handle);
        if (it != bpmDetections_.end()) { // unless freed meanwhile by another thread
            it->second.detail = detail;
        }
    }
    if (progress) {
        progress(handle, 100.0f);
    }
    succeed();
    return detail.bpm;
}

bool AudioEngine::FX_BPM_GetDetail(Handle handle, BpmDetail& detail) {
    std::lock_guard lock(bpmMutex_);
    const auto it = bpmDetections_.find(handle);
    if (it == bpmDetections_.end()) {
        return fail(kErrorHandle);
    }
    detail = it->second.detail;
    return succeed();
}

bool AudioEngine::FX_BPM_Free(Handle handle) {
    std::uint32_t flags = 0;
    {
        std::lock_guard lock(bpmMutex_);
        const auto it = bpmDetections_.find(handle);
        if (it == bpmDetections_.end()) {
            return fail(kErrorHandle);
        }
        flags = it->second.flags;
        bpmDetections_.erase(it);
    }
    if ((flags & kFxFreeSource) != 0) {
        // Whichever kind it is; it may already have been released by its own call.
        if (!releaseChannel(handle, Channel::Kind::Stream)) {
            releaseChannel(handle, Channel::Kind::Module);
        }
    }
    return succeed();
}

} // namespace cadmira::audio
