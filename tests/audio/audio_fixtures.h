#pragma once
// Small audio files for the audio layer's tests: MP3s encoded from synthesized
// PCM, optionally wrapped in tags, and a tiny tracker module.

#include "support/mp3_encoder.h"
#include "support/synth.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cadmira::audio::fixtures {

struct Wrapping {
    std::size_t id3v2Padding = 0;    // > 0: an ID3v2.3 tag with a title and this much padding
    bool id3v1 = false;              // a 128-byte ID3v1 trailer
    std::size_t junkBeforeAudio = 0; // zero bytes between the tag and the first frame
};

std::vector<std::uint8_t> id3v2Tag(std::size_t padding);
std::vector<std::uint8_t> id3v1Tag();

// Writes the MP3 (with its wrapping) and returns the path.
std::filesystem::path writeMp3(const testsupport::TempDir& dir, const std::string& name,
                               const testsupport::Pcm& pcm, const testsupport::Mp3Options& options,
                               const Wrapping& wrapping = {});

// A 4-channel module of one pattern that plays a square wave for `rows` rows at
// one tick per row (20 ms each at the default tempo).
std::vector<std::uint8_t> tinyModule(int rows = 64);

// 16-bit interleaved stereo, for the seconds-to-bytes arithmetic of the tests.
inline std::uint64_t bytesFor(double seconds, int rate, int channels) {
    return static_cast<std::uint64_t>(seconds * rate) * static_cast<std::uint64_t>(channels) * 2;
}

} // namespace cadmira::audio::fixtures
