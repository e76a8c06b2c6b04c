/*
 * Turns PCM into an MP3 byte vector through LAME, and reads and writes whole files. Encoding
 * depends on call order: settings, lame_init_params, the audio in blocks, the flush, and only then
 * the info frame, which replaces the placeholder at the start of the output. Failures surface as
 * std::runtime_error.
 */
#include "support/mp3_encoder.h"

#include <lame/lame.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace cadmira::testsupport {
namespace {

// Closes the encoder on every exit from encodeMp3, including the throws.
struct LameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LameHandle = std::unique_ptr<lame_global_flags, LameDeleter>;

} // namespace

std::vector<std::uint8_t> encodeMp3(const Pcm& pcm, const Mp3Options& options) {
    LameHandle gf(lame_init());
    if (!gf) {
        throw std::runtime_error("lame_init failed");
    }
    lame_set_in_samplerate(gf.get(), pcm.rate);
    lame_set_num_channels(gf.get(), pcm.channels);
    lame_set_mode(gf.get(), pcm.channels == 1 ? MONO : JOINT_STEREO);
    if (options.outputRate > 0) {
        lame_set_out_samplerate(gf.get(), options.outputRate);
    }
    if (options.vbr) {
        lame_set_VBR(gf.get(), vbr_default);
        lame_set_VBR_quality(gf.get(), static_cast<float>(options.vbrQuality));
    } else {
        lame_set_VBR(gf.get(), vbr_off);
        lame_set_brate(gf.get(), options.bitrateKbps);
    }
    lame_set_bWriteVbrTag(gf.get(), options.writeXingHeader ? 1 : 0);
    lame_set_free_format(gf.get(), options.freeFormat ? 1 : 0);
    lame_set_quality(gf.get(), 7); // fast; fixtures need no transparency
    // Applies the settings above, so they must all be made before it; a negative result means LAME
    // rejected the combination.
    if (lame_init_params(gf.get()) < 0) {
        throw std::runtime_error("lame_init_params failed");
    }

    const auto frames = pcm.frames();
    std::vector<std::uint8_t> out;
    // LAME's documented worst case for a block: 1.25 bytes per sample frame plus 7200, here 12320
    // bytes. The flush reuses the buffer and needs the 7200.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(1.25 * 4096 + 7200));
    std::vector<short> left(4096);
    std::vector<short> right(4096);
    for (std::size_t pos = 0; pos < frames; pos += 4096) {
        // The last block may be short: 10000 frames go in as 4096, 4096 and 1808.
        const std::size_t n = std::min<std::size_t>(4096, frames - pos);
        for (std::size_t i = 0; i < n; ++i) {
            // Splits interleaved samples into the two arrays LAME takes; mono input fills both
            // with the same sample.
            const std::size_t base = (pos + i) * static_cast<std::size_t>(pcm.channels);
            left[i] = pcm.samples[base];
            right[i] = pcm.channels > 1 ? pcm.samples[base + 1] : pcm.samples[base];
        }
        // Returns the number of bytes produced, which can be 0 while LAME is still collecting
        // samples for a frame; only a negative value is an error.
        const int written =
            lame_encode_buffer(gf.get(), left.data(), right.data(), static_cast<int>(n),
                               buffer.data(), static_cast<int>(buffer.size()));
        if (written < 0) {
            throw std::runtime_error("lame_encode_buffer failed");
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    }
    // Drains the samples LAME still holds; without it the end of the audio would be missing.
    const int flushed = lame_encode_flush(gf.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (flushed < 0) {
        throw std::runtime_error("lame_encode_flush failed");
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + flushed);

    if (options.writeXingHeader) {
        // The info frame at the start is a placeholder until LAME fills it in.
        std::vector<unsigned char> tag(8192);
        // Fetched after the flush, since the tag describes the finished stream. It overwrites the
        // first frame in place, so the length of out stays the same; a size of 0 means there is no
        // tag to write.
        const std::size_t size = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
        if (size > 0 && size <= out.size()) {
            std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(size), out.begin());
        }
    }
    return out;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and makes the write do nothing, so this
    // check covers both.
    if (!f) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Stream buffer iterators copy raw bytes without skipping whitespace; an empty file gives an
    // empty vector.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace cadmira::testsupport
