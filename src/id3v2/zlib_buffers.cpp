/*
 * Turns byte spans into zlib streams and back, entirely in memory, reporting failures as
 * exceptions whose text mostly comes from zError. CompressBuffer deflates its input into an
 * oversized buffer and trims it. InflateStart does the inflating for both readers: it grows its
 * buffer up to one byte past the limit and reports through a flag whether the stream fitted.
 * DecompressBuffer calls it and turns a false flag into an exception.
 */
#include "id3v2/zlib_buffers.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace cadmira::id3v2 {
namespace {

// Signed elements, because Z_DEFAULT_COMPRESSION is negative.
constexpr std::array<int, 4> kLevels{0, 1, Z_DEFAULT_COMPRESSION, 9};

// Adding 255 and clearing the low eight bits gives 1 -> 256, 256 -> 256, 257 -> 512. Zero stays 0,
// so a caller that needs a non-empty buffer must see to that itself.
constexpr std::uint64_t RoundUp256(std::uint64_t n) {
    return (n + 255) & ~std::uint64_t{255};
}

// Ends the zlib stream on every path.
struct DeflateGuard {
    z_stream& s;
    ~DeflateGuard() { deflateEnd(&s); }
};
struct InflateGuard {
    z_stream& s;
    ~InflateGuard() { inflateEnd(&s); }
};

} // namespace

std::vector<std::uint8_t> CompressBuffer(std::span<const std::uint8_t> bytes,
                                         std::uint8_t levelIndex) {
    if (levelIndex >= kLevels.size())
        throw EZCompressionError(zError(Z_STREAM_ERROR));
    // avail_in is a 32-bit uInt; a longer input would be cut short by the cast below.
    if (bytes.size() > 0xFFFFFFFFu)
        throw EZCompressionError(zError(Z_BUF_ERROR));
    const std::uint64_t n = bytes.size();
    // 1000 input bytes give 1000 + 100 + 12 = 1112, rounded up to 1280; empty input still gets
    // 256.
    std::vector<std::uint8_t> out(RoundUp256(n + n / 10 + 12));

    z_stream s{};
    int rc = deflateInit(&s, kLevels[levelIndex]);
    if (rc != Z_OK)
        throw EZCompressionError(zError(rc));
    // Constructed after the init check, so deflateEnd runs just for a stream that was set up.
    DeflateGuard guard{s};
    // zlib never writes through next_in; the cast only satisfies its old signature.
    s.next_in = const_cast<Bytef*>(bytes.data());
    s.avail_in = static_cast<uInt>(n);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    for (;;) {
        rc = deflate(&s, Z_FINISH);
        if (rc == Z_STREAM_END)
            break;
        if (rc < 0)
            throw EZCompressionError(zError(rc));
        // The first buffer is above deflate's worst case; this is a safety net.
        const std::size_t produced = out.size() - s.avail_out;
        // resize may move the storage, so next_out is rebuilt from the offset.
        out.resize(out.size() + 256);
        s.next_out = out.data() + produced;
        s.avail_out = static_cast<uInt>(out.size() - produced);
    }
    out.resize(s.total_out);
    return out;
}

std::vector<std::uint8_t> InflateStart(std::span<const std::uint8_t> bytes, std::uint32_t sizeHint,
                                       std::uint32_t limit, bool& complete) {
    complete = false;
    if (bytes.size() > 0xFFFFFFFFu)
        throw EZDecompressionError(zError(Z_BUF_ERROR));
    // One byte beyond the limit shows that the stream goes on.
    const std::uint64_t cap = std::uint64_t{limit} + 1;
    // The floor of 256 covers empty input, for which RoundUp256 gives 0 and the buffer could not
    // grow.
    const std::uint64_t step = std::max<std::uint64_t>(RoundUp256(bytes.size()), 256);
    std::uint64_t capacity = std::min(sizeHint != 0 ? std::uint64_t{sizeHint} : step, cap);
    std::vector<std::uint8_t> out(capacity);

    z_stream s{};
    s.next_in = const_cast<Bytef*>(bytes.data());
    s.avail_in = static_cast<uInt>(bytes.size());
    int rc = inflateInit(&s);
    if (rc != Z_OK)
        throw EZDecompressionError(zError(rc));
    InflateGuard guard{s};
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    for (;;) {
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // Exactly limit bytes count as complete; limit + 1 do not, even if the stream ends
            // there.
            complete = s.total_out <= limit;
            break;
        }
        if (rc == Z_NEED_DICT) // frames never carry a preset dictionary
            throw EZDecompressionError(zError(Z_DATA_ERROR));
        if (rc < 0)
            throw EZDecompressionError(zError(rc));
        if (s.avail_out != 0)
            continue; // more input to take; a stream cut short ends in Z_BUF_ERROR
        const std::uint64_t produced = out.size();
        if (produced >= cap)
            break;
        // Grow geometrically so that inflating stays linear in the output size.
        capacity = std::min(cap, std::max(produced + step, produced * 2));
        out.resize(capacity);
        s.next_out = out.data() + produced;
        s.avail_out = static_cast<uInt>(capacity - produced);
    }
    // Drops the probe byte when the output went past the limit.
    out.resize(std::min<std::uint64_t>(s.total_out, limit));
    return out;
}

std::vector<std::uint8_t> DecompressBuffer(std::span<const std::uint8_t> bytes,
                                           std::uint32_t sizeHint, std::uint32_t limit) {
    bool complete = false;
    std::vector<std::uint8_t> out = InflateStart(bytes, sizeHint, limit, complete);
    // Corrupt or truncated input has already thrown, so a false flag here means too much output.
    if (!complete)
        throw EZDecompressionError("inflated data exceeds its declared size");
    return out;
}

} // namespace cadmira::id3v2
