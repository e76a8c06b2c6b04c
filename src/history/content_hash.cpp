/*
 * Turns bytes into a 64-bit checksum, and a checksum into 11 characters of text and back. Add()
 * gathers the bytes into 8-byte words for Mix() and holds up to seven over in pending_, so the way
 * the input is split between calls does not matter. Value() then folds in that tail and the total
 * length.
 */
#include "history/content_hash.h"

#include <cstring>

namespace cadmira::history {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// r must be from 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t Rotl(std::uint64_t v, int r) {
    return (v << r) | (v >> (64 - r));
}

// Every input bit reaches every output bit.
std::uint64_t Avalanche(std::uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

} // namespace

void ContentHasher::Mix(std::uint64_t word) {
    state_ ^= Rotl(word * kPrime2, 31) * kPrime1;
    state_ = Rotl(state_, 27) * kPrime1 + kPrime3;
}

void ContentHasher::Add(std::span<const std::uint8_t> bytes) {
    length_ += bytes.size();
    std::size_t i = 0;
    while (pendingBytes_ != 0 && i < bytes.size()) {
        pending_ |= std::uint64_t{bytes[i++]} << (8 * pendingBytes_);
        if (++pendingBytes_ == 8) {
            Mix(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        // Low byte first, the way pending_ is filled, so both paths make the same word from the
        // same bytes.
        for (int k = 7; k >= 0; --k)
            word = (word << 8) | bytes[i + static_cast<std::size_t>(k)];
        Mix(word);
    }
    for (; i < bytes.size(); ++i)
        pending_ |= std::uint64_t{bytes[i]} << (8 * pendingBytes_++);
}

void ContentHasher::AddNumber(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int k = 0; k < 8; ++k)
        bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
    Add(bytes);
}

std::uint64_t ContentHasher::Value() const {
    // Works on a copy, so more bytes can be added after a value is read. The tail fills at most
    // bits 0 to 55, and its count, put at bit 59, does not overlap it.
    ContentHasher last = *this;
    // The tail and the length, so that "ab" + "" and "a" + "b\0" differ.
    last.Mix(last.pending_ ^ (std::uint64_t(last.pendingBytes_) << 59));
    last.Mix(last.length_);
    return Avalanche(last.state_);
}

std::uint64_t HashOf(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    ContentHasher h;
    h.Add(a);
    h.AddNumber(a.size()); // where one ends and the other begins
    h.Add(b);
    return h.Value();
}

// Filled from the end, 6 bits a digit. Eleven digits could hold 66 bits, so the first carries just
// the top 4; a hash of 1 gives ten times A, then B.
std::string HashText(std::uint64_t hash) {
    std::string text(11, 'A');
    for (int i = 10; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[hash & 63];
        hash >>= 6;
    }
    return text;
}

std::optional<std::uint64_t> HashFromText(std::string_view text) {
    if (text.size() != 11)
        return std::nullopt;
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Searching exactly 64 characters leaves out the zero that ends kDigits, so a zero byte in
        // the text is refused.
        const char* at = static_cast<const char*>(std::memchr(kDigits, text[i], 64));
        if (at == nullptr || (i == 0 && at - kDigits > 15))
            return std::nullopt; // the first digit carries only 4 bits
        hash = (hash << 6) | static_cast<std::uint64_t>(at - kDigits);
    }
    return hash;
}

} // namespace cadmira::history
