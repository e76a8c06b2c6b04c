#include "audio/bpm_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace cadmira::audio {
namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using DecoderHandle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// The rates the tempo analysis accepts. Offering only these makes libmpg123 pick
// the native rate when it is one of them, else its 2:1 or 4:1 down-sampling
// synthesis (44.1 kHz -> 11025 Hz, 48 kHz -> 12 kHz, 32 kHz -> 16 kHz,
// 22.05 kHz -> 11025 Hz), and only for other rates its generic resampler.
constexpr long kAnalysisRates[] = {8000, 11025, 12000, 16000};

void initialiseLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
#if MPG123_API_VERSION < 46
        mpg123_init();
#endif
    });
}

} // namespace

SpanDecodeStatus decodeMonoSpan(const std::string& path, double startSeconds, double endSeconds,
                                const SpanDecodeSink& sink) {
    initialiseLibraryOnce();
    if (!(endSeconds > startSeconds) || !(startSeconds >= 0.0)) {
        return SpanDecodeStatus::EmptySpan;
    }
    int err = MPG123_OK;
    DecoderHandle mh(mpg123_new(nullptr, &err));
    if (!mh) {
        return SpanDecodeStatus::OpenFailed;
    }
    // Added to the defaults, which include the automatic 2:1 and 4:1 down-sampling.
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(mh.get());
    for (const long rate : kAnalysisRates) {
        mpg123_format(mh.get(), rate, MPG123_MONO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) {
        return SpanDecodeStatus::OpenFailed;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels != 1 || encoding != MPG123_ENC_FLOAT_32) {
        return SpanDecodeStatus::OpenFailed;
    }
    const auto first = static_cast<off_t>(std::llround(startSeconds * static_cast<double>(rate)));
    const double spanSamples = (endSeconds - startSeconds) * static_cast<double>(rate);
    const auto wanted = static_cast<std::uint64_t>(std::min(spanSamples, 1e15));
    if (first > 0 && mpg123_seek(mh.get(), first, SEEK_SET) < 0) {
        return SpanDecodeStatus::EmptySpan; // the span starts past the end
    }
    if (sink.begin) {
        sink.begin(static_cast<int>(rate));
    }
    std::vector<unsigned char> buffer(16384 * sizeof(float));
    std::vector<float> mono;
    std::uint64_t done = 0;
    int lastPercent = -1;
    while (done < wanted) {
        std::size_t bytes = 0;
        const int rc = mpg123_read(mh.get(), buffer.data(), buffer.size(), &bytes);
        const std::size_t count = bytes / sizeof(float);
        if (count > 0) {
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, wanted - done));
            mono.resize(take);
            std::memcpy(mono.data(), buffer.data(), take * sizeof(float));
            done += take;
            if (sink.samples) {
                sink.samples(mono);
            }
            const int percent = static_cast<int>(100.0 * static_cast<double>(done) / spanSamples);
            if (sink.progress && percent != lastPercent) {
                lastPercent = percent;
                sink.progress(static_cast<double>(done) / spanSamples);
            }
        }
        if (rc == MPG123_DONE) {
            break;
        }
        if (rc == MPG123_NEW_FORMAT) {
            continue; // the format table allows only our mono float rates
        }
        if (rc != MPG123_OK) {
            // A damaged frame in the middle is skipped by the decoder itself; a hard
            // error is only fatal when nothing was read at all.
            if (done == 0) {
                return SpanDecodeStatus::DecodeFailed;
            }
            break;
        }
    }
    if (done == 0) {
        return SpanDecodeStatus::EmptySpan;
    }
    return SpanDecodeStatus::Ok;
}

} // namespace cadmira::audio
