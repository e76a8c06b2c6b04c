#pragma once
// What a channel plays or decodes from: 16-bit interleaved PCM at the source's own
// rate and channel count, read in order, with seeking by sample frame.

#include <cstddef>
#include <cstdint>
#include <span>

namespace cadmira::audio {

class PcmSource {
public:
    virtual ~PcmSource() = default;

    [[nodiscard]] virtual int rate() const = 0;
    [[nodiscard]] virtual int channels() const = 0;
    // Whole length in sample frames. May scan the source once, so it is not const.
    virtual std::uint64_t lengthFrames() = 0;
    // Fills out with whole frames; returns the number of frames read, 0 at the end.
    virtual std::size_t read(std::span<std::int16_t> out) = 0;
    // Moves to a sample frame; false if the source cannot get there.
    virtual bool seek(std::uint64_t frame) = 0;
    // The frame the next read starts at.
    [[nodiscard]] virtual std::uint64_t tell() const = 0;
};

} // namespace cadmira::audio
