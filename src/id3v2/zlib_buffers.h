#pragma once
// Whole-buffer zlib compression and decompression for compressed frames.
// These two helpers throw; the frame operations turn their exceptions into codes.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace cadmira::id3v2 {

class EZLibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// One zlib stream of the bytes; levelIndex 0..3 selects level 0, 1, default, 9.
[[nodiscard]] std::vector<std::uint8_t> CompressBuffer(std::span<const std::uint8_t> bytes,
                                                       std::uint8_t levelIndex);

// Inflates one zlib stream. sizeHint (0: none) sizes the first buffer; more
// than limit bytes of output is an error, so hostile data cannot inflate without bound.
[[nodiscard]] std::vector<std::uint8_t>
DecompressBuffer(std::span<const std::uint8_t> bytes, std::uint32_t sizeHint, std::uint32_t limit);

// The first bytes of one zlib stream's output, at most limit of them; complete
// says whether they are all of it (the rest of a longer stream is not inflated).
[[nodiscard]] std::vector<std::uint8_t> InflateStart(std::span<const std::uint8_t> bytes,
                                                     std::uint32_t sizeHint, std::uint32_t limit,
                                                     bool& complete);

} // namespace cadmira::id3v2
