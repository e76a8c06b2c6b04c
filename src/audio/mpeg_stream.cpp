#include "audio/mpeg_stream.h"

#include "audio/audio_library.h"

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace cadmira::audio {
namespace {

constexpr long kResyncLimitBytes = 64 * 1024;

void initialiseDecoderLibrary() {
#if MPG123_API_VERSION < 46
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
#endif
}

} // namespace

// The decoder reads the file through this window: offset 0 is the first frame and
// the end is the last audio byte, so tags never reach it.
struct MpegStream::Window {
    InputFile* file = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t pos = 0;

    // The decoder asks for a frame header, then its body: two small reads per frame.
    // They are served from a read-ahead of the window's next bytes, one system call
    // per kReadAhead bytes instead of two per frame.
    static constexpr std::size_t kReadAhead = 64 * 1024;
    std::vector<std::uint8_t> ahead;
    std::uint64_t aheadPos = 0; // window offset of ahead[0]

    static mpg123_ssize_t read(void* handle, void* buffer, std::size_t bytes) {
        auto* w = static_cast<Window*>(handle);
        const std::uint64_t left = w->end - w->start - std::min(w->pos, w->end - w->start);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, left));
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < want) {
            if (w->pos < w->aheadPos || w->pos >= w->aheadPos + w->ahead.size()) {
                const auto fill = static_cast<std::size_t>(std::min<std::uint64_t>(
                    kReadAhead, w->end - w->start - std::min(w->pos, w->end - w->start)));
                w->ahead.resize(fill);
                const long long got = w->file->readAt(w->start + w->pos, w->ahead);
                if (got < 0) {
                    w->ahead.clear();
                    errno = EIO;
                    return -1;
                }
                w->ahead.resize(static_cast<std::size_t>(got));
                w->aheadPos = w->pos;
                if (got == 0) {
                    break; // the file is shorter than it was when probed
                }
            }
            const auto at = static_cast<std::size_t>(w->pos - w->aheadPos);
            const std::size_t n = std::min(want - done, w->ahead.size() - at);
            std::memcpy(out + done, w->ahead.data() + at, n);
            done += n;
            w->pos += n;
        }
        return static_cast<mpg123_ssize_t>(done);
    }

    static off_t seek(void* handle, off_t offset, int whence) {
        auto* w = static_cast<Window*>(handle);
        const auto size = static_cast<off_t>(w->end - w->start);
        off_t base = 0;
        if (whence == SEEK_CUR) {
            base = static_cast<off_t>(w->pos);
        } else if (whence == SEEK_END) {
            base = size;
        } else if (whence != SEEK_SET) {
            errno = EINVAL;
            return -1;
        }
        const off_t target = base + offset;
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
        w->pos = static_cast<std::uint64_t>(target);
        return target;
    }
};

void MpegStream::DecoderDeleter::operator()(mpg123_handle_struct* decoder) const {
    mpg123_close(decoder);
    mpg123_delete(decoder);
}

std::unique_ptr<MpegStream> MpegStream::open(const std::string& path, std::uint64_t offset,
                                             std::uint64_t length, const DecodeFormat& format,
                                             int& error) {
    auto file = InputFile::open(path, error);
    if (!file) {
        return nullptr;
    }
    const std::uint64_t size = file->size();
    if (offset > size) {
        error = kErrorFileFormat;
        return nullptr;
    }
    const std::uint64_t end = length == 0 ? size : std::min(size, offset + length);
    const auto layout = probeMpegAudio(*file, offset, end);
    if (!layout) {
        error = kErrorFileFormat;
        return nullptr;
    }
    auto stream = std::make_unique<MpegStream>(Key{}, std::move(file), *layout, format);
    if (!stream->startDecoder(error)) {
        return nullptr;
    }
    return stream;
}

std::unique_ptr<MpegStream> MpegStream::reopen(const DecodeFormat& format, int& error) const {
    auto stream = std::make_unique<MpegStream>(Key{}, file_, layout_, format);
    if (!stream->startDecoder(error)) {
        return nullptr;
    }
    return stream;
}

MpegStream::MpegStream(Key /*key*/, std::shared_ptr<InputFile> file, const MpegLayout& layout,
                       const DecodeFormat& format)
    : file_(std::move(file)), layout_(layout), format_(format),
      window_(std::make_unique<Window>()) {
    window_->file = file_.get();
    window_->start = layout_.audioStart;
    window_->end = layout_.audioEnd;
}

MpegStream::~MpegStream() = default;

bool MpegStream::startDecoder(int& error) {
    initialiseDecoderLibrary();
    int rc = MPG123_OK;
    decoder_.reset(mpg123_new(nullptr, &rc));
    if (!decoder_) {
        error = kErrorMemory;
        return false;
    }
    mpg123_handle* mh = decoder_.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // The start is already verified; further on, a damaged stretch of a real file is
    // skipped rather than ending the audio there (the decoder's default gives up after 1 KiB).
    mpg123_param(mh, MPG123_RESYNC_LIMIT, kResyncLimitBytes, 0.0);

    // The output format is fixed before the first frame, so it never changes mid-stream:
    // should the file switch rate or channels, the decoder converts to this one.
    const int nativeRate = layout_.first.rate;
    long rate = nativeRate;
    if (format_.reducedRate) {
        // libmpg123 halves or quarters the rate inside its synthesis filter.
        for (const int divisor : {4, 2}) {
            if (nativeRate / divisor >= 8000) {
                rate = nativeRate / divisor;
                break;
            }
        }
    }
    const int channels = format_.mono ? 1 : layout_.first.channels;
    const int encoding = format_.sample == DecodeFormat::Sample::Float32 ? MPG123_ENC_FLOAT_32
                                                                         : MPG123_ENC_SIGNED_16;
    mpg123_format_none(mh);
    if (mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, encoding) !=
        MPG123_OK) {
        error = kErrorFormat;
        return false;
    }
    if (mpg123_replace_reader_handle(mh, &Window::read, &Window::seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, window_.get()) != MPG123_OK) {
        error = kErrorFileFormat;
        return false;
    }
    long gotRate = 0;
    int gotChannels = 0;
    int gotEncoding = 0;
    if (mpg123_getformat(mh, &gotRate, &gotChannels, &gotEncoding) != MPG123_OK) {
        error = kErrorFileFormat;
        return false;
    }
    rate_ = static_cast<int>(gotRate);
    channels_ = gotChannels;
    return true;
}

std::uint64_t MpegStream::lengthFrames() {
    if (length_ < 0) {
        // Without a frame count in an info frame, only a scan of every frame header
        // gives the exact length; done once, on demand (measuring needs no length).
        if (!layout_.hasLengthHeader) {
            mpg123_scan(decoder_.get());
        }
        const off_t samples = mpg123_length(decoder_.get());
        length_ = samples < 0 ? 0 : static_cast<std::int64_t>(samples);
    }
    return static_cast<std::uint64_t>(length_);
}

std::size_t MpegStream::readBytes(void* out, std::size_t bytes, std::size_t frameBytes) {
    auto* dest = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    int idleReads = 0; // reads that gave nothing, e.g. while skipping the encoder delay
    while (done + frameBytes <= bytes) {
        std::size_t got = 0;
        const int rc = mpg123_read(decoder_.get(), dest + done, bytes - done, &got);
        done += got;
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            idleReads = got == 0 ? idleReads + 1 : 0;
            if (idleReads > 16) {
                break;
            }
            continue;
        }
        // MPG123_DONE at the end; a hard error ends the stream where it happened.
        break;
    }
    const std::size_t frames = done / frameBytes;
    position_ += frames;
    return frames;
}

std::size_t MpegStream::read(std::span<std::int16_t> out) {
    if (format_.sample != DecodeFormat::Sample::Int16 || channels_ <= 0) {
        return 0;
    }
    const auto frameBytes = static_cast<std::size_t>(channels_) * sizeof(std::int16_t);
    const std::size_t usable = out.size() / static_cast<std::size_t>(channels_);
    return readBytes(out.data(), usable * frameBytes, frameBytes);
}

std::size_t MpegStream::readFloat(std::span<float> out) {
    if (format_.sample != DecodeFormat::Sample::Float32 || channels_ <= 0) {
        return 0;
    }
    const auto frameBytes = static_cast<std::size_t>(channels_) * sizeof(float);
    const std::size_t usable = out.size() / static_cast<std::size_t>(channels_);
    return readBytes(out.data(), usable * frameBytes, frameBytes);
}

bool MpegStream::seek(std::uint64_t frame) {
    const off_t at = mpg123_seek(decoder_.get(), static_cast<off_t>(frame), SEEK_SET);
    if (at < 0) {
        return false;
    }
    position_ = static_cast<std::uint64_t>(at);
    return true;
}

} // namespace cadmira::audio
