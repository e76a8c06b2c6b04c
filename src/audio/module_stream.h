#pragma once
// A tracker module rendered by libopenmpt to 16-bit stereo at a chosen rate.
// The module plays once (no repeat); its length is the renderer's exact duration.

#include "audio/pcm_source.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace openmpt {
class module;
}

namespace cadmira::audio {

class ModuleStream final : public PcmSource {
public:
    // nullptr with error set when the file cannot be read or is no module.
    static std::unique_ptr<ModuleStream> open(const std::string& path, std::uint64_t offset,
                                              std::uint64_t length, int rate, int& error);
    ~ModuleStream() override;
    ModuleStream(const ModuleStream&) = delete;
    ModuleStream& operator=(const ModuleStream&) = delete;

    [[nodiscard]] int rate() const override { return rate_; }
    [[nodiscard]] int channels() const override { return 2; }
    std::uint64_t lengthFrames() override { return length_; }
    std::size_t read(std::span<std::int16_t> out) override;
    bool seek(std::uint64_t frame) override;
    [[nodiscard]] std::uint64_t tell() const override { return position_; }

    class Key {
        friend class ModuleStream;
        Key() = default;
    };
    ModuleStream(Key, std::unique_ptr<std::ostream> log, std::unique_ptr<openmpt::module> module,
                 int rate);

private:
    // The renderer keeps writing to the log it was made with, so the log lives as
    // long as the module (and is declared first, so it is destroyed last).
    std::unique_ptr<std::ostream> log_;
    std::unique_ptr<openmpt::module> module_;
    int rate_;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
};

} // namespace cadmira::audio
