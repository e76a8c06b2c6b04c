#pragma once
// Finds the MPEG audio inside a file before any decoder sees it. A file counts as
// MPEG audio only when several consecutive frame headers chain into each other
// with the same version, layer, rate and channel count, the way a careful decoder
// syncs; random bytes, text and other formats then never pass as audio. Tags
// around the audio (ID3v2 in front, ID3v1 and APE at the end) are measured here
// so the decoder sees the frames alone.

#include <cstdint>
#include <optional>
#include <span>

namespace cadmira::audio {

struct FrameHeader {
    int version = 0;  // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;    // 1..3
    int rate = 0;     // Hz
    int channels = 0; // 1 or 2
    int bitrateKbps = 0;
    int frameBytes = 0; // the whole frame, header included; 0 for free format
    int samplesPerFrame = 0;
    int padding = 0; // bytes the padding bit adds: 0, 1, or 4 in layer I
    bool crc = false;
    bool freeFormat = false; // no bitrate in the header: the length comes from the stream
};

// Decodes the 4-byte header at the start of bytes; nullopt if it is not a valid header.
std::optional<FrameHeader> parseFrameHeader(std::span<const std::uint8_t> bytes);

// The bytes of a file that hold the frames, and their format.
struct MpegLayout {
    std::uint64_t audioStart = 0; // first byte of the first frame
    std::uint64_t audioEnd = 0;   // one past the last audio byte (trailing tags excluded)
    FrameHeader first;            // a free-format stream's first frame length measured
    bool hasLengthHeader = false; // an Xing/Info/VBRI frame gives the frame count
};

// A read-at-offset function over the file: fills as much of out as the file has
// from offset and returns the count (short only at the end of the file, or -1 on
// an error).
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual long long readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Looks for the audio within [start, end) of a file. nullopt when no chain of
// frames is found near the start of that range.
std::optional<MpegLayout> probeMpegAudio(ByteReader& file, std::uint64_t start, std::uint64_t end);

} // namespace cadmira::audio
