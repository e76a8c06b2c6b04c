/*
 * Loads a byte range of a file into memory, has libopenmpt parse it, and renders it as interleaved
 * 16-bit stereo. open() does all the file work and turns failures, including those thrown while
 * constructing, into error codes; the file is closed once it returns. The constructor then fixes
 * the length in frames, and read() and seek() keep position_ in step with the renderer and within
 * that length.
 */
#include "audio/module_stream.h"

#include "audio/audio_library.h"
#include "audio/input_file.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <ostream>
#include <vector>

namespace cadmira::audio {
namespace {

// Modules are small; anything larger is not worth loading into memory whole.
constexpr std::uint64_t kMaxModuleBytes = 256ULL * 1024 * 1024;

} // namespace

std::unique_ptr<ModuleStream> ModuleStream::open(const std::string& path, std::uint64_t offset,
                                                 std::uint64_t length, int rate, int& error) {
    auto file = InputFile::open(path, error);
    if (!file) {
        return nullptr;
    }
    const std::uint64_t size = file->size();
    // A length of 0 means up to the end of the file, and a longer range is cut there: size 1000,
    // offset 200 and length 900 give end 1000, so 800 bytes.
    const std::uint64_t end = length == 0 ? size : std::min(size, offset + length);
    if (offset >= end) {
        error = kErrorFileFormat;
        return nullptr;
    }
    const std::uint64_t bytes = end - offset;
    try {
        // Ask the format probes first, so a large file that is no module is never read whole.
        std::vector<std::byte> head(static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes, openmpt::probe_file_header_get_recommended_size())));
        if (file->readAt(offset, {reinterpret_cast<std::uint8_t*>(head.data()), head.size()}) !=
            static_cast<long long>(head.size())) {
            error = kErrorFileOpen;
            return nullptr;
        }
        const int probe = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                                     head.data(), head.size(), bytes);
        // Only a definite failure is refused here; a probe that wants more data goes on to the
        // full parse.
        if (probe == openmpt::probe_file_header_result_failure || bytes > kMaxModuleBytes) {
            error = kErrorFileFormat;
            return nullptr;
        }
        std::vector<std::byte> data(static_cast<std::size_t>(bytes));
        if (file->readAt(offset, {reinterpret_cast<std::uint8_t*>(data.data()), data.size()}) !=
            static_cast<long long>(data.size())) {
            error = kErrorFileOpen;
            return nullptr;
        }
        // A stream without a buffer swallows the renderer's log, which would go to stderr.
        auto log = std::make_unique<std::ostream>(nullptr);
        auto module = std::make_unique<openmpt::module>(data, *log);
        return std::make_unique<ModuleStream>(Key{}, std::move(log), std::move(module), rate);
    } catch (const std::bad_alloc&) {
        // This handler must come before the one for std::exception, its base class, or lack of
        // memory would be reported as a format error.
        error = kErrorMemory;
    } catch (const std::exception&) {
        error = kErrorFileFormat;
    }
    return nullptr;
}

ModuleStream::ModuleStream(Key /*key*/, std::unique_ptr<std::ostream> log,
                           std::unique_ptr<openmpt::module> module, int rate)
    : log_(std::move(log)), module_(std::move(module)), rate_(rate) {
    module_->set_repeat_count(0);
    const double seconds = module_->get_duration_seconds();
    length_ = seconds > 0.0 ? static_cast<std::uint64_t>(std::llround(seconds * rate_)) : 0;
}

ModuleStream::~ModuleStream() = default;

std::size_t ModuleStream::read(std::span<std::int16_t> out) {
    // The renderer may run a few frames past its computed duration; the length is
    // what positions are measured against, so stop there.
    const std::uint64_t left = length_ - std::min(position_, length_);
    // Two samples make a frame: room for 1024 samples with 100 frames left asks for 100, not 512.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() / 2, left));
    if (count == 0) {
        return 0;
    }
    std::size_t frames = 0;
    try {
        frames = module_->read_interleaved_stereo(rate_, count, out.data());
    } catch (const std::exception&) {
        frames = 0;
    }
    // Advances by the frames rendered, not those asked for; a failed render adds none and looks
    // like the end to the caller.
    position_ += frames;
    return frames;
}

bool ModuleStream::seek(std::uint64_t frame) {
    // The end itself is a valid target; the next read then returns 0.
    if (frame > length_) {
        return false;
    }
    try {
        module_->set_position_seconds(static_cast<double>(frame) / rate_);
    } catch (const std::exception&) {
        return false;
    }
    // Set only after the renderer has moved, so a failed seek leaves tell() unchanged.
    position_ = frame;
    return true;
}

} // namespace cadmira::audio
