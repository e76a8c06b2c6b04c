#pragma once
// MP3 fixtures encoded with LAME from synthesized PCM.

#include "support/synth.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cadmira::testsupport {

struct Mp3Options {
    int bitrateKbps = 128; // CBR bitrate; ignored with vbr
    bool vbr = false;
    int vbrQuality = 4; // 0 best .. 9
    int outputRate = 0; // 0 = the PCM's rate; else LAME resamples (e.g. 8000 for MPEG-2.5)
    bool writeXingHeader = true;
    bool freeFormat = false; // the bitrate left out of the headers (decoders measure frames)
};

// Encodes the PCM as an MP3 bit stream (no ID3 tag). Throws std::runtime_error on failure.
std::vector<std::uint8_t> encodeMp3(const Pcm& pcm, const Mp3Options& options = {});

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

} // namespace cadmira::testsupport
