#include "audio/mpeg_probe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace cadmira::audio {
namespace {

// Frames that must chain before bytes count as audio. A shorter chain is accepted
// only when it ends exactly at the end of the audio (a very short file).
constexpr int kChainFrames = 4;
constexpr int kShortChainFrames = 2;
// How far past the tags the first frame may start (junk, zero padding).
constexpr std::uint64_t kSearchBytes = 256 * 1024;
// The longest frame (MPEG-2 Layer II, 160 kbit/s at 8 kHz, padded) times the chain.
constexpr std::uint64_t kMaxFrameBytes = 2881;
constexpr int kMaxLeadingTags = 8;

// kbit/s by [row][index]; rows: MPEG-1 layers I-III, MPEG-2/2.5 layer I, MPEG-2/2.5 layers II/III.
constexpr std::array<std::array<int, 16>, 5> kBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
}};
constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};

std::uint32_t syncsafe(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 21) | (std::uint32_t{p[1]} << 14) | (std::uint32_t{p[2]} << 7) |
           std::uint32_t{p[3]};
}

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate &&
           a.channels == b.channels;
}

bool readExactly(ByteReader& file, std::uint64_t offset, std::span<std::uint8_t> out) {
    return file.readAt(offset, out) == static_cast<long long>(out.size());
}

// Skips ID3v2 tags at start (a file may carry more than one).
std::uint64_t skipLeadingTags(ByteReader& file, std::uint64_t start, std::uint64_t end) {
    std::uint64_t pos = start;
    for (int i = 0; i < kMaxLeadingTags && end - pos >= 10; ++i) {
        std::array<std::uint8_t, 10> h{};
        if (!readExactly(file, pos, h) || std::memcmp(h.data(), "ID3", 3) != 0 || h[3] == 0xFF ||
            h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
            break;
        }
        const bool footer = (h[5] & 0x10) != 0;
        pos += 10 + std::uint64_t{syncsafe(&h[6])} + (footer ? 10 : 0);
        if (pos >= end) {
            return end;
        }
    }
    return pos;
}

// Drops an ID3v1 tag and an APE tag from the end.
std::uint64_t trimTrailingTags(ByteReader& file, std::uint64_t start, std::uint64_t end) {
    if (end - start >= 128) {
        std::array<std::uint8_t, 3> tag{};
        if (readExactly(file, end - 128, tag) && std::memcmp(tag.data(), "TAG", 3) == 0) {
            end -= 128;
        }
    }
    if (end - start >= 32) {
        std::array<std::uint8_t, 32> footer{};
        if (readExactly(file, end - 32, footer) && std::memcmp(footer.data(), "APETAGEX", 8) == 0) {
            // The size counts the items and the footer; a header, when flagged, comes on top.
            std::uint64_t size = littleEndian32(&footer[12]);
            if ((littleEndian32(&footer[20]) & 0x80000000U) != 0) {
                size += 32;
            }
            if (size >= 32 && size <= end - start) {
                end -= size;
            }
        }
    }
    return end;
}

// True when the first frame is an Xing/Info or VBRI frame whose frame count can be
// trusted: when it also gives the stream's size in bytes, that size must be the
// size of the audio in the file. A cut-off file (an interrupted download) keeps
// the frame count of the whole, and would report a length it does not have.
bool hasLengthHeader(std::span<const std::uint8_t> frame, const FrameHeader& h,
                     std::uint64_t audioBytes) {
    if (h.layer != 3) {
        return false;
    }
    const auto sizeMatches = [&](std::uint32_t bytes) {
        const std::uint64_t tolerance = 2 * static_cast<std::uint64_t>(h.frameBytes);
        return bytes + tolerance >= audioBytes && bytes <= audioBytes + tolerance;
    };
    const std::size_t sideInfo =
        h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    const std::size_t xing = 4 + sideInfo;
    if (frame.size() >= xing + 8 &&
        (std::memcmp(&frame[xing], "Xing", 4) == 0 || std::memcmp(&frame[xing], "Info", 4) == 0)) {
        const std::uint32_t flags = bigEndian32(&frame[xing + 4]);
        if ((flags & 1U) == 0) {
            return false; // no frame count
        }
        if ((flags & 2U) != 0 && frame.size() >= xing + 16) {
            return sizeMatches(bigEndian32(&frame[xing + 12])); // after the frame count
        }
        return true;
    }
    constexpr std::size_t vbri = 4 + 32;
    if (frame.size() >= vbri + 18 && std::memcmp(&frame[vbri], "VBRI", 4) == 0) {
        return sizeMatches(bigEndian32(&frame[vbri + 10]));
    }
    return false;
}

} // namespace

std::optional<FrameHeader> parseFrameHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int versionBits = (bytes[1] >> 3) & 3;
    const int layerBits = (bytes[1] >> 1) & 3;
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const int padding = (bytes[2] >> 1) & 1;
    const int mode = bytes[3] >> 6;
    const int emphasis = bytes[3] & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || emphasis == 2) {
        return std::nullopt;
    }
    FrameHeader h;
    h.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
    h.layer = 4 - layerBits;
    h.rate = kMpeg1Rates[static_cast<std::size_t>(rateIndex)] /
             (h.version == 1 ? 1 : (h.version == 2 ? 2 : 4));
    h.channels = mode == 3 ? 1 : 2;
    h.crc = (bytes[1] & 1) == 0;
    const std::size_t row =
        h.version == 1 ? static_cast<std::size_t>(h.layer - 1) : (h.layer == 1 ? 3U : 4U);
    h.bitrateKbps = kBitrates[row][static_cast<std::size_t>(bitrateIndex)];
    const int bitrate = h.bitrateKbps * 1000;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * bitrate / h.rate + padding) * 4;
    } else {
        const bool halfFrame = h.layer == 3 && h.version != 1;
        h.samplesPerFrame = halfFrame ? 576 : 1152;
        h.frameBytes = (halfFrame ? 72 : 144) * bitrate / h.rate + padding;
    }
    return h;
}

std::optional<MpegLayout> probeMpegAudio(ByteReader& file, std::uint64_t start, std::uint64_t end) {
    if (end <= start) {
        return std::nullopt;
    }
    const std::uint64_t tagsEnd = skipLeadingTags(file, start, end);
    const std::uint64_t audioEnd = trimTrailingTags(file, tagsEnd, end);
    if (audioEnd <= tagsEnd) {
        return std::nullopt;
    }
    const std::uint64_t window =
        std::min<std::uint64_t>(audioEnd - tagsEnd, kSearchBytes + kChainFrames * kMaxFrameBytes);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(window));
    const long long got = file.readAt(tagsEnd, bytes);
    if (got <= 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    const std::span<const std::uint8_t> view(bytes);
    // Offsets relative to tagsEnd; the audio ends at `last` within this view.
    const std::uint64_t last = audioEnd - tagsEnd;
    const std::size_t searchEnd = std::min<std::size_t>(view.size(), kSearchBytes);

    for (std::size_t i = 0; i + 4 <= searchEnd; ++i) {
        if (view[i] != 0xFF) {
            continue;
        }
        const auto first = parseFrameHeader(view.subspan(i));
        if (!first) {
            continue;
        }
        int frames = 1;
        std::uint64_t next = i + static_cast<std::uint64_t>(first->frameBytes);
        bool endsAtAudioEnd = false;
        while (frames < kChainFrames) {
            if (next == last) {
                endsAtAudioEnd = true;
                break;
            }
            if (next + 4 > view.size()) {
                break;
            }
            const auto h = parseFrameHeader(view.subspan(static_cast<std::size_t>(next)));
            if (!h || !sameStream(*h, *first)) {
                break;
            }
            ++frames;
            next += static_cast<std::uint64_t>(h->frameBytes);
        }
        if (frames >= kChainFrames || (endsAtAudioEnd && frames >= kShortChainFrames)) {
            MpegLayout layout;
            layout.audioStart = tagsEnd + i;
            layout.audioEnd = audioEnd;
            layout.first = *first;
            const std::size_t frameLen =
                std::min<std::size_t>(static_cast<std::size_t>(first->frameBytes), view.size() - i);
            layout.hasLengthHeader =
                hasLengthHeader(view.subspan(i, frameLen), *first, audioEnd - layout.audioStart);
            return layout;
        }
    }
    return std::nullopt;
}

} // namespace cadmira::audio
