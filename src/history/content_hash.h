#pragma once
// A 64-bit checksum of bytes, for telling whether a file still holds what a save
// wrote: strong against chance (any change of any byte, a length, an order), not a
// cryptographic seal. Spans are hashed as if they were joined.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cadmira::history {

class ContentHasher {
public:
    void Add(std::span<const std::uint8_t> bytes);
    void AddNumber(std::uint64_t value);
    [[nodiscard]] std::uint64_t Value() const;

private:
    void Mix(std::uint64_t word);

    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
    std::uint64_t length_ = 0;
    std::uint64_t pending_ = 0; // bytes not yet making a whole word, low byte first
    int pendingBytes_ = 0;
};

[[nodiscard]] std::uint64_t HashOf(std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b = {});

// As the history writes a checksum: 11 characters of URL-safe base64.
[[nodiscard]] std::string HashText(std::uint64_t hash);
[[nodiscard]] std::optional<std::uint64_t> HashFromText(std::string_view text);

} // namespace cadmira::history
