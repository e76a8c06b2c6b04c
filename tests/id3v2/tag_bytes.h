#pragma once
// Builds raw tag bytes for fixtures: headers, frames and whole tags of
// versions 3 and 4, so tests can state the exact bytes a file holds.

#include "id3v2/format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cadmira::id3v2 {

// Concatenation, visible to every test in the library's namespace.
inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                           const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace testing {

using Bytes = std::vector<std::uint8_t>;
using ::cadmira::id3v2::operator+;

inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes Str(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

inline void Put32(Bytes& out, std::uint32_t v, bool sevenBit) {
    const auto b = sevenBit ? WriteSevenBit(v) : WritePlain32(v);
    out.insert(out.end(), b.begin(), b.end());
}

// 10-byte tag header.
inline Bytes TagHeader(int version, std::uint32_t bodySize, std::uint8_t flags = 0,
                       std::uint8_t revision = 0) {
    Bytes out = Str("ID3");
    out.push_back(static_cast<std::uint8_t>(version));
    out.push_back(revision);
    out.push_back(flags);
    Put32(out, bodySize, true);
    return out;
}

// A frame: 10-byte header (size counting extra + data), extra bytes, data.
inline Bytes Frame(int version, std::string_view id, const Bytes& data, std::uint8_t status = 0,
                   std::uint8_t format = 0, const Bytes& extra = {}) {
    const auto size = static_cast<std::uint32_t>(extra.size() + data.size());
    const auto sizeBytes = version == 4 ? WriteSevenBit(size) : WritePlain32(size);
    Bytes out(kFrameHeaderSize + size);
    for (std::size_t i = 0; i < 4 && i < id.size(); ++i)
        out[i] = static_cast<std::uint8_t>(id[i]);
    std::copy(sizeBytes.begin(), sizeBytes.end(), out.begin() + 4);
    out[8] = status;
    out[9] = format;
    std::copy(extra.begin(), extra.end(), out.begin() + kFrameHeaderSize);
    std::copy(data.begin(), data.end(),
              out.begin() + kFrameHeaderSize + static_cast<std::ptrdiff_t>(extra.size()));
    return out;
}

inline Bytes TextFrame(int version, std::string_view id, std::string_view latin1) {
    return Frame(version, id, B({0}) + Str(latin1));
}

inline Bytes Tag(int version, const Bytes& body, std::uint8_t flags = 0) {
    return TagHeader(version, static_cast<std::uint32_t>(body.size()), flags) + body;
}

// n bytes that stand for the audio behind a tag: no two neighbouring pieces
// alike, so a byte moved to the wrong place shows.
inline Bytes StandInAudio(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return out;
}

} // namespace testing
} // namespace cadmira::id3v2
