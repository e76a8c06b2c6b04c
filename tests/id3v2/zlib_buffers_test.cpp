#include "id3v2/zlib_buffers.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;

TEST(ZlibBuffers, FailuresRaiseTheirOwnExceptions) {
    EXPECT_THROW((void)DecompressBuffer(B({0x78, 0x9C, 0xFF}), 0, 100), EZDecompressionError);
    EXPECT_THROW((void)DecompressBuffer(B({}), 0, 100), EZLibError);
    EXPECT_THROW((void)CompressBuffer(B({1}), 7), EZCompressionError);
    // The output of deflate is a plain zlib stream that zlib itself reads back.
    const Bytes text(1000, 'a');
    const Bytes packed = CompressBuffer(text, 2);
    Bytes out(2000);
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLen, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(outLen, text.size());
}

TEST(ZlibBuffers, InflatingStopsAtTheLimit) {
    // A few hundred bytes that inflate to 4 MiB.
    const Bytes packed = CompressBuffer(Bytes(4 << 20, 0), 3);
    EXPECT_LT(packed.size(), 8000u);
    EXPECT_THROW((void)DecompressBuffer(packed, 0, 4096), EZDecompressionError);
    EXPECT_EQ(DecompressBuffer(packed, 0, 4 << 20).size(), std::size_t{4} << 20);
}

} // namespace
} // namespace cadmira::id3v2
