/*
 * Builds the files the audio tests open: tags and the tracker module are put together byte by
 * byte, while the MPEG audio comes from encodeMp3. writeMp3 joins the parts in file order (ID3v2
 * tag, zero bytes, audio, ID3v1 trailer) and writes them at once. tinyModule only returns its
 * bytes, and the caller writes them.
 */
#include "audio_fixtures.h"

#include <cstring>

namespace cadmira::audio::fixtures {

std::vector<std::uint8_t> id3v2Tag(std::size_t padding) {
    const std::string title = "Fixture title";
    // The frame size, 14, counts the text encoding byte and the 13 characters of the title, but
    // not the 10-byte frame header.
    std::vector<std::uint8_t> frame = {
        'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(title.size() + 1), 0, 0, 0};
    frame.insert(frame.end(), title.begin(), title.end());
    // The size leaves out the tag's own 10-byte header and is stored as four groups of 7 bits.
    // With 512 bytes of padding it is 24 + 512 = 536, stored as 0, 0, 4, 24.
    const std::size_t size = frame.size() + padding;
    std::vector<std::uint8_t> tag = {'I',
                                     'D',
                                     '3',
                                     3,
                                     0,
                                     0,
                                     static_cast<std::uint8_t>((size >> 21) & 0x7F),
                                     static_cast<std::uint8_t>((size >> 14) & 0x7F),
                                     static_cast<std::uint8_t>((size >> 7) & 0x7F),
                                     static_cast<std::uint8_t>(size & 0x7F)};
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.resize(tag.size() + padding, 0);
    return tag;
}

std::vector<std::uint8_t> id3v1Tag() {
    std::vector<std::uint8_t> tag(128, 0);
    // The 16 characters are copied without the terminating zero; the other bytes are zero already.
    std::memcpy(tag.data(), "TAGFixture title", 16);
    return tag;
}

std::filesystem::path writeMp3(const testsupport::TempDir& dir, const std::string& name,
                               const testsupport::Pcm& pcm, const testsupport::Mp3Options& options,
                               const Wrapping& wrapping) {
    std::vector<std::uint8_t> bytes;
    if (wrapping.id3v2Padding > 0) {
        bytes = id3v2Tag(wrapping.id3v2Padding);
    }
    bytes.resize(bytes.size() + wrapping.junkBeforeAudio, 0);
    const auto audio = testsupport::encodeMp3(pcm, options);
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    if (wrapping.id3v1) {
        const auto trailer = id3v1Tag();
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    }
    const auto path = dir / name;
    testsupport::writeBytes(path, bytes);
    return path;
}

// Values of rows below 64 shorten the song and must be at least 1; from 64 up the one pattern
// plays in full.
std::vector<std::uint8_t> tinyModule(int rows) {
    constexpr std::size_t kSampleWords = 1000;
    std::vector<std::uint8_t> mod(20, 0); // title
    std::memcpy(mod.data(), "fixture", 7);
    for (int s = 0; s < 31; ++s) {
        std::vector<std::uint8_t> header(30, 0);
        if (s == 0) {
            std::memcpy(header.data(), "square", 6);
            // Lengths are big-endian and count 16-bit words: 1000 is stored as 3 and 232 and means
            // 2000 bytes of sample data.
            header[22] = kSampleWords >> 8;
            header[23] = kSampleWords & 0xFF;
            header[25] = 64;                // volume
            header[28] = kSampleWords >> 8; // loop over the whole sample
            header[29] = kSampleWords & 0xFF;
        } else {
            header[29] = 1; // no loop
        }
        mod.insert(mod.end(), header.begin(), header.end());
    }
    mod.push_back(1);   // one order
    mod.push_back(127); // restart
    mod.resize(mod.size() + 128, 0);
    for (char c : std::string("M.K.")) {
        mod.push_back(static_cast<std::uint8_t>(c));
    }
    std::vector<std::uint8_t> pattern(64 * 4 * 4, 0);
    constexpr int kPeriod = 428; // C-3
    pattern[0] = kPeriod >> 8;   // sample 1 (high nibble 0)
    pattern[1] = kPeriod & 0xFF;
    pattern[2] = 0x10 | 0x0F; // sample 1 low nibble, effect F: speed
    pattern[3] = 1;           // one tick per row
    if (rows < 64) {
        // Pattern break on the last wanted row ends the song there.
        const std::size_t cell = static_cast<std::size_t>(rows - 1) * 16 + 4;
        // A row has 16 bytes, 4 for each channel. The break goes into the second channel, so it
        // cannot overwrite the note and speed in the first, even when rows is 1.
        pattern[cell + 2] = 0x0D;
    }
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    for (std::size_t i = 0; i < kSampleWords * 2; ++i) {
        // As signed bytes these are +96 and -96, changing every 20 bytes. The 2000 bytes hold
        // exactly 50 periods, so the loop has no jump.
        mod.push_back((i / 20) % 2 == 0 ? 0x60 : 0xA0);
    }
    return mod;
}

} // namespace cadmira::audio::fixtures
