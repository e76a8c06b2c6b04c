/*
 * Checks that UpdateCrc32 advances a CRC-32 register in place and leaves the preset and the final
 * complement to its caller.
 */
#include "id3v2/crc32.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;

TEST(Crc32, UpdatesTheBareRegister) {
    const Bytes check = testing::Str("123456789");
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(check, crc);
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
    // Cutting the input, even with an empty last piece, must end in the same register.
    std::uint32_t split = 0xFFFFFFFF;
    UpdateCrc32(std::span(check).first(4), split);
    UpdateCrc32(std::span(check).subspan(4), split);
    UpdateCrc32({}, split);
    EXPECT_EQ(split, crc);
    std::uint32_t zero = 0;
    UpdateCrc32(B({0}), zero);
    EXPECT_EQ(zero, 0u) << "no preset, no complement";
}

} // namespace
} // namespace cadmira::id3v2
