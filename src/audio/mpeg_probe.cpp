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
// How far past the tags and any zero padding the first frame may start.
constexpr std::uint64_t kSearchBytes = 256 * 1024;
// Further away still, a frame counts only at the head of a much longer chain.
constexpr std::uint64_t kFarSearchBytes = 32 * 1024 * 1024;
constexpr int kFarChainFrames = 16;
// The longest frame the decoder takes (free format included).
constexpr std::uint64_t kMaxFrameBytes = 3456;
// The shortest free-format frame worth considering: a header and side information.
constexpr std::uint64_t kMinFreeFrameBytes = 21;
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
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        emphasis == 2) {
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
    h.freeFormat = bitrateIndex == 0;
    const int bitrate = h.bitrateKbps * 1000;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.padding = padding * 4;
        h.frameBytes = (12 * bitrate / h.rate + padding) * 4;
    } else {
        const bool halfFrame = h.layer == 3 && h.version != 1;
        h.samplesPerFrame = halfFrame ? 576 : 1152;
        h.padding = padding;
        h.frameBytes = (halfFrame ? 72 : 144) * bitrate / h.rate + padding;
    }
    if (h.freeFormat) {
        h.frameBytes = 0;
    }
    return h;
}

namespace {

// Whether a chain of frames starts at view[i]: `length` frames whose headers
// follow each other, or fewer (at least two) that end exactly at the audio's end
// (`last`, relative to view). freeLength is a free-format stream's frame length
// without padding.
bool chainsFrom(std::span<const std::uint8_t> view, std::size_t i, const FrameHeader& first,
                std::uint64_t freeLength, std::uint64_t last, int length) {
    const auto frameLength = [&](const FrameHeader& h) {
        return h.freeFormat ? freeLength + static_cast<std::uint64_t>(h.padding)
                            : static_cast<std::uint64_t>(h.frameBytes);
    };
    int frames = 1;
    std::uint64_t next = i + frameLength(first);
    while (frames < length) {
        if (next == last) {
            return frames >= kShortChainFrames;
        }
        if (next + 4 > view.size()) {
            return false;
        }
        const auto h = parseFrameHeader(view.subspan(static_cast<std::size_t>(next)));
        if (!h || !sameStream(*h, first) || h->freeFormat != first.freeFormat) {
            return false;
        }
        ++frames;
        next += frameLength(*h);
    }
    return true;
}

// The first frame of a chain at view[i], its length measured for free format.
std::optional<FrameHeader> chainAt(std::span<const std::uint8_t> view, std::size_t i,
                                   std::uint64_t last, int length) {
    auto first = parseFrameHeader(view.subspan(i));
    if (!first) {
        return std::nullopt;
    }
    if (!first->freeFormat) {
        return chainsFrom(view, i, *first, 0, last, length) ? first : std::nullopt;
    }
    // A free-format frame is as long as the distance to the next header of the
    // same stream; every candidate distance is tried against the whole chain.
    const std::uint64_t farthest =
        std::min<std::uint64_t>(view.size(), i + kMaxFrameBytes + first->padding + 4);
    for (std::uint64_t j = i + kMinFreeFrameBytes; j + 4 <= farthest; ++j) {
        if (view[j] != 0xFF) {
            continue;
        }
        const auto h = parseFrameHeader(view.subspan(static_cast<std::size_t>(j)));
        if (!h || !h->freeFormat || !sameStream(*h, *first) ||
            j - i <= static_cast<std::uint64_t>(first->padding)) {
            continue;
        }
        const std::uint64_t freeLength = j - i - static_cast<std::uint64_t>(first->padding);
        if (chainsFrom(view, i, *first, freeLength, last, length)) {
            first->frameBytes = static_cast<int>(j - i);
            return first;
        }
    }
    return std::nullopt;
}

struct Found {
    std::uint64_t offset = 0;
    FrameHeader first;
    std::vector<std::uint8_t> frame; // the first frame's bytes (or as many as there are)
};

// The first chain of `length` frames starting within [from, searchEnd), read in
// windows so that memory stays bounded however far the search goes.
std::optional<Found> findChain(ByteReader& file, std::uint64_t from, std::uint64_t searchEnd,
                               std::uint64_t audioEnd, int length) {
    // The audio of most files starts right away: a small first window reads
    // little; later ones are larger.
    std::uint64_t window = 16 * 1024;
    constexpr std::uint64_t kWindow = 256 * 1024;
    const std::uint64_t lookahead = static_cast<std::uint64_t>(length + 1) * kMaxFrameBytes + 4;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t pos = from; pos < searchEnd; pos += window, window = kWindow) {
        const std::uint64_t windowEnd = std::min(audioEnd, pos + window + lookahead);
        bytes.resize(static_cast<std::size_t>(windowEnd - pos));
        const long long got = file.readAt(pos, bytes);
        if (got <= 0) {
            return std::nullopt;
        }
        bytes.resize(static_cast<std::size_t>(got));
        const std::span<const std::uint8_t> view(bytes);
        const std::uint64_t scanEnd = std::min<std::uint64_t>(
            {searchEnd - pos, window, static_cast<std::uint64_t>(view.size())});
        for (std::size_t i = 0; i + 4 <= view.size() && i < scanEnd; ++i) {
            if (view[i] != 0xFF) {
                continue;
            }
            if (const auto first = chainAt(view, i, audioEnd - pos, length)) {
                const std::size_t frameLength = std::min<std::size_t>(
                    static_cast<std::size_t>(first->frameBytes), view.size() - i);
                return Found{pos + i, *first,
                             std::vector<std::uint8_t>(
                                 view.begin() + static_cast<std::ptrdiff_t>(i),
                                 view.begin() + static_cast<std::ptrdiff_t>(i + frameLength))};
            }
        }
    }
    return std::nullopt;
}

// The first byte at or after from that is not zero (padding some writers leave
// outside the tag), looking no further than limit.
std::uint64_t skipZeros(ByteReader& file, std::uint64_t from, std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t pos = from;
    // Most files have no padding here: the first look is short.
    for (std::uint64_t chunk = 4096; pos < limit; chunk = 64 * 1024) {
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - pos)));
        const long long got = file.readAt(pos, bytes);
        if (got <= 0) {
            return pos;
        }
        const auto end = bytes.begin() + got;
        const auto nonZero =
            std::find_if(bytes.begin(), end, [](std::uint8_t b) { return b != 0; });
        pos += static_cast<std::uint64_t>(nonZero - bytes.begin());
        if (nonZero != end) {
            return pos;
        }
    }
    return pos;
}

} // namespace

std::optional<MpegLayout> probeMpegAudio(ByteReader& file, std::uint64_t start, std::uint64_t end) {
    if (end <= start) {
        return std::nullopt;
    }
    const std::uint64_t tagsEnd = skipLeadingTags(file, start, end);
    const std::uint64_t audioEnd = trimTrailingTags(file, tagsEnd, end);
    if (audioEnd <= tagsEnd) {
        return std::nullopt;
    }
    const std::uint64_t farLimit = std::min(audioEnd, tagsEnd + kFarSearchBytes);
    const std::uint64_t from = skipZeros(file, tagsEnd, farLimit);
    const std::uint64_t nearEnd = std::min(audioEnd, from + kSearchBytes);
    auto found = findChain(file, from, nearEnd, audioEnd, kChainFrames);
    if (!found && nearEnd < farLimit) {
        found = findChain(file, nearEnd, farLimit, audioEnd, kFarChainFrames);
    }
    if (!found) {
        return std::nullopt;
    }
    MpegLayout layout;
    layout.audioStart = found->offset;
    layout.audioEnd = audioEnd;
    layout.first = found->first;
    layout.hasLengthHeader =
        hasLengthHeader(found->frame, found->first, audioEnd - layout.audioStart);
    return layout;
}

} // namespace cadmira::audio
