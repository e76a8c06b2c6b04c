#pragma once
// An MPEG audio file (layers I-III) decoded by libmpg123 to 16-bit PCM at the
// file's own rate and channel count. The decoder reads only the frames that the
// probe found (tags hidden), so lengths and positions count audio alone; with a
// LAME info frame the encoder's delay and padding are removed (gapless).

#include "audio/input_file.h"
#include "audio/mpeg_probe.h"
#include "audio/pcm_source.h"

#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace cadmira::audio {

// The output a decoder is set up for. The default is what playback and the byte
// positions of the interface use; the tempo measurement asks for mono float at
// the lowest rate the decoder can produce cheaply.
struct DecodeFormat {
    enum class Sample { Int16, Float32 };
    Sample sample = Sample::Int16;
    bool mono = false;        // mix down to one channel
    bool reducedRate = false; // 2:1 or 4:1 down-sampling inside the synthesis
};

class MpegStream final : public PcmSource {
public:
    // Opens [offset, offset + length) of the file (length 0: to the end). nullptr
    // with error set when the file cannot be read or holds no MPEG audio.
    static std::unique_ptr<MpegStream> open(const std::string& path, std::uint64_t offset,
                                            std::uint64_t length, const DecodeFormat& format,
                                            int& error);
    // A second decoder over the same open file and the same audio, with its own output
    // format and position: the tempo measurement reads a stream this way without
    // opening or probing the file again. nullptr with error set when it cannot start.
    std::unique_ptr<MpegStream> reopen(const DecodeFormat& format, int& error) const;
    ~MpegStream() override;
    MpegStream(const MpegStream&) = delete;
    MpegStream& operator=(const MpegStream&) = delete;

    [[nodiscard]] int rate() const override { return rate_; }
    [[nodiscard]] int channels() const override { return channels_; }
    std::uint64_t lengthFrames() override;
    // Int16 streams only.
    std::size_t read(std::span<std::int16_t> out) override;
    // Float32 streams only.
    std::size_t readFloat(std::span<float> out);
    bool seek(std::uint64_t frame) override;
    [[nodiscard]] std::uint64_t tell() const override { return position_; }

    [[nodiscard]] const std::string& path() const { return file_->path(); }
    [[nodiscard]] const MpegLayout& layout() const { return layout_; }
    [[nodiscard]] const DecodeFormat& format() const { return format_; }

    class Key {
        friend class MpegStream;
        Key() = default;
    };
    MpegStream(Key, std::shared_ptr<InputFile> file, const MpegLayout& layout,
               const DecodeFormat& format);

private:
    struct Window; // the reader the decoder sees: the audio bytes alone
    bool startDecoder(int& error);
    std::size_t readBytes(void* out, std::size_t bytes, std::size_t frameBytes);

    std::shared_ptr<InputFile> file_; // shared with streams reopened from this one
    MpegLayout layout_;
    DecodeFormat format_;
    struct DecoderDeleter {
        void operator()(mpg123_handle_struct* decoder) const;
    };
    std::unique_ptr<Window> window_;
    std::unique_ptr<mpg123_handle_struct, DecoderDeleter> decoder_;
    int rate_ = 0;
    int channels_ = 0;
    std::uint64_t position_ = 0;
    std::int64_t length_ = -1; // frames, once known
};

} // namespace cadmira::audio
