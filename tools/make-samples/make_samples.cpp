// Writes the demo folder: a few short MP3s of known tempo with a drum pattern
// and a bass line, most with an ID3v2.3 tag naming artist and title, one
// without a tag. Usage: make-samples FOLDER
#include "support/mp3_encoder.h"
#include "support/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using cadmira::testsupport::Pcm;

// One row of the demo list. The artist pointer alone decides whether a tag is written, and the
// title is read only when it is set, so a row needs both or neither.
struct Sample {
    const char* fileName;
    double bpm;
    const char* artist; // nullptr: no tag
    const char* title;
};

constexpr Sample kSamples[] = {
    {"Demo Groove 90.mp3", 90.0, "Cadmira Demo Band", "Slow Groove"},
    {"Demo House 124.mp3", 124.0, "Cadmira Demo Band", "Four on the Floor"},
    {"Demo Breaks 140.mp3", 140.0, "Cadmira Demo Band", "Breaks"},
    {"Demo Untagged 105.mp3", 105.0, nullptr, nullptr},
};

constexpr double kSeconds = 30.0;
constexpr int kRate = 44100;

// Adds to what is already in the mix, so overlapping sounds sum, and cuts the hit short at the end
// of the track. The time must not be negative, since it becomes an unsigned index.
void addKick(std::vector<double>& mix, double at) {
    const auto start = static_cast<std::size_t>(at * kRate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.25 * kRate); ++i) {
        if (start + i >= mix.size())
            return;
        const double t = static_cast<double>(i) / kRate;
        // Falls from 140 Hz at the start towards 50 Hz; after 1/30 s the value is about 83 Hz.
        const double pitch = 50.0 + 90.0 * std::exp(-t * 30.0); // the falling thump
        mix[start + i] += 0.9 * std::exp(-t * 12.0) * std::sin(2.0 * std::numbers::pi * pitch * t);
    }
}

// The generator is passed by reference so that its state runs on from hat to hat; a copy would
// make every hit the same noise.
void addHat(std::vector<double>& mix, double at, std::mt19937& noise) {
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    const auto start = static_cast<std::size_t>(at * kRate);
    double previous = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.05 * kRate); ++i) {
        if (start + i >= mix.size())
            return;
        const double t = static_cast<double>(i) / kRate;
        const double sample = white(noise);
        // Subtracting the previous sample cancels slow changes and strengthens fast ones, a simple
        // high-pass filter.
        mix[start + i] += 0.18 * std::exp(-t * 90.0) * (sample - previous); // bright noise
        previous = sample;
    }
}

// Each beat has a kick on it, then a hat and a bass note half a beat later. The parts are summed
// in one mono buffer and converted to 16 bits only at the end.
Pcm makeTrack(double bpm, std::uint32_t seed) {
    std::vector<double> mix(static_cast<std::size_t>(kSeconds * kRate), 0.0);
    std::mt19937 noise(seed);
    const double beat = 60.0 / bpm;
    const double bassNotes[] = {55.0, 55.0, 65.41, 49.0};
    int index = 0;
    for (double t = 0.0; t < kSeconds; t += beat, ++index) {
        addKick(mix, t);
        addHat(mix, t + beat / 2.0, noise);
        // The note changes every four beats and the pattern repeats after sixteen: beats 0 to 7
        // play 55 Hz, 8 to 11 play 65.41 Hz, 12 to 15 play 49 Hz.
        const double note = bassNotes[(index / 4) % 4];
        const auto start = static_cast<std::size_t>((t + beat / 2.0) * kRate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(beat / 2.0 * kRate); ++i) {
            if (start + i >= mix.size())
                break;
            const double s = static_cast<double>(i) / kRate;
            mix[start + i] +=
                0.25 * std::exp(-s * 6.0) * std::sin(2.0 * std::numbers::pi * note * s);
        }
    }
    Pcm pcm;
    pcm.rate = kRate;
    pcm.channels = 2;
    pcm.samples.reserve(mix.size() * 2);
    for (double v : mix) {
        // The clamp must come before the cast, because converting a double outside the 16-bit
        // range is undefined.
        const auto s = static_cast<std::int16_t>(std::clamp(v * 0.7, -1.0, 1.0) * 32767.0);
        pcm.samples.push_back(s);
        pcm.samples.push_back(s);
    }
    return pcm;
}

void appendFrame(std::vector<std::uint8_t>& out, const char* id, const std::string& text) {
    const auto size = static_cast<std::uint32_t>(text.size() + 1); // encoding byte + text
    out.insert(out.end(), id, id + 4);
    // Frame sizes in version 3 are plain big-endian, unlike the tag size: "Breaks" gives 7, stored
    // as 0, 0, 0, 7.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.push_back(0);
    out.push_back(0);
    out.push_back(0); // ISO-8859-1
    out.insert(out.end(), text.begin(), text.end());
}

// A version 3 tag with the artist and title, padded to 1 KiB.
std::vector<std::uint8_t> makeTag(const char* artist, const char* title) {
    std::vector<std::uint8_t> frames;
    appendFrame(frames, "TPE1", artist);
    appendFrame(frames, "TIT2", title);
    // With the 10-byte header this makes 1024 bytes. Resizing would also cut longer frames, so
    // artist and title together must stay within 992 bytes.
    frames.resize(1024 - 10, 0);
    const auto size = static_cast<std::uint32_t>(frames.size());
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    // The size leaves out the header: 1014 is stored as 0, 0, 7, 118, since 7 * 128 + 118 = 1014.
    for (int shift = 21; shift >= 0; shift -= 7) // the tag size is 7-bit per byte
        tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        std::filesystem::create_directories(folder);
        std::uint32_t seed = 1;
        for (const Sample& sample : kSamples) {
            std::vector<std::uint8_t> bytes;
            if (sample.artist != nullptr)
                bytes = makeTag(sample.artist, sample.title);
            // Seeds follow the order of the list, so moving a row changes its hat noise.
            const std::vector<std::uint8_t> audio =
                cadmira::testsupport::encodeMp3(makeTrack(sample.bpm, seed++));
            // The tag has to precede the audio; without one, the file starts directly with the MP3
            // data.
            bytes.insert(bytes.end(), audio.begin(), audio.end());
            cadmira::testsupport::writeBytes(folder / sample.fileName, bytes);
        }
    } catch (const std::exception& error) {
        // The first failure ends the run, and files already written stay in the folder.
        std::fprintf(stderr, "make-samples: %s: %s\n", folder.c_str(), error.what());
        return 1;
    }
    return 0;
}
