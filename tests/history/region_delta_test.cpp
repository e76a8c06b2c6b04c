// The delta that gives a save's old tag region back: exact for every kind of change a
// save makes, small for the usual ones, and nothing at all from a damaged delta.

#include "history/region_delta.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace cadmira::history {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The fixed seed gives the same bytes on each run, and noise has no repeats worth copying or
// filling, so a delta can be small only by copying it from the other region.
Bytes Noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

TEST(RegionDelta, GivesEveryKindOfOldRegionBackExactlyAndSmall) {
    const Bytes header = Text("ID3\x03\x00\x00\x00\x00\x10\x00");
    const Bytes grown = Text("ID3\x03\x00\x00\x00\x00\x20\x00");
    const Bytes frames = Join({Text("TIT2\0\0\0\x05\0\0\0Song"), Text("TPE1\0\0\0\x07\0\0\0Artist")});
    // The literal is split so that the digits do not join the last \0 as an octal escape. The
    // count keeps the zero bytes: 4 + 4 + 3 + 3 = 14.
    const Bytes oldBpm = Text(std::string("TBPM\0\0\0\x04\0\0\0" "120", 14));
    const Bytes newBpm = Text(std::string("TBPM\0\0\0\x07\0\0\0" "128.00", 17));
    const Bytes cover = Noise(300000, 7);
    struct Case {
        const char* name;
        Bytes after;  // what the save wrote
        Bytes before; // what it replaced
        // An upper bound in bytes. The 300 bytes of noise in the last case are not in the new
        // region and must be carried whole, hence 340, while the 300000-byte cover has to be
        // copied to stay within 48.
        std::size_t largestDelta;
    };
    // In the first case a 17-byte frame and 983 zeros replace 1000 zeros, so the region keeps its
    // size.
    const Case cases[] = {
        {"a TBPM set in the padding",
         Join({header, frames, newBpm, Bytes(983, 0)}), Join({header, frames, Bytes(1000, 0)}), 16},
        {"a TBPM changed", Join({header, oldBpm, frames, Bytes(997, 0)}),
         Join({header, newBpm, frames, Bytes(1000, 0)}), 40},
        {"a tag grown by a block", Join({grown, frames, newBpm, Bytes(4000, 0)}),
         Join({header, frames}), 24},
        {"padding cut back to round the file", Join({header, frames, newBpm, Bytes(100, 0)}),
         Join({header, frames, oldBpm, Bytes(1 << 20, 0)}), 40},
        {"a file that had no tag", Join({header, newBpm, Bytes(4000, 0)}), {}, 4},
        {"a cover picture behind the TBPM", Join({grown, newBpm, cover, Bytes(50, 0)}),
         Join({header, oldBpm, cover}), 48},
        {"garbage in the old padding", Join({header, frames, newBpm, Bytes(500, 0)}),
         Join({header, frames, Noise(300, 3), Bytes(217, 0)}), 340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto delta = DeltaFrom(c.after, c.before);
        ASSERT_TRUE(delta);
        EXPECT_LE(delta->size(), c.largestDelta);
        // The limit is 16 MiB because the largest old region here is slightly over 1 MiB.
        const auto back = ApplyDelta(c.after, *delta, 1 << 24);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.before);
    }
}

TEST(RegionDelta, RandomEditsComeBackExactly) {
    // Seeded, so a failing trial number can be reproduced with the same build.
    std::mt19937 random(42);
    for (int trial = 0; trial < 200; ++trial) {
        // The size may be 0, and so may the number of edits below, so empty and unchanged regions
        // can come up too.
        Bytes before = Noise(random() % 5000, static_cast<unsigned>(trial));
        Bytes after = before;
        for (int edit = static_cast<int>(random() % 6); edit > 0; --edit) {
            // An empty region has no position to draw, and a remainder by zero is undefined.
            const std::size_t at = after.empty() ? 0 : random() % after.size();
            switch (random() % 3) {
            case 0:
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(at), random() % 40,
                             static_cast<std::uint8_t>(random()));
                break;
            case 1:
                // The end is clamped to the region: with 10 bytes, a start of 8 and a draw of 39,
                // only the last 2 go.
                after.erase(after.begin() + static_cast<std::ptrdiff_t>(at),
                            after.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(after.size(), at + random() % 40)));
                break;
            default:
                if (!after.empty())
                    after[at] ^= 0x5A;
            }
        }
        const auto delta = DeltaFrom(after, before);
        ASSERT_TRUE(delta);
        const auto back = ApplyDelta(after, *delta, 1 << 20);
        ASSERT_TRUE(back) << trial;
        ASSERT_EQ(*back, before) << trial;
    }
}

// A delta read from a history is checked at every step: cut short, reaching outside
// the region, building more or less than it promised, or more than allowed.
TEST(RegionDelta, ADamagedOrForgedDeltaGivesNothing) {
    const Bytes after = Noise(1000, 1);
    // The old region is 1003 bytes: both halves of the new one with 3 bytes between them.
    const Bytes before = Join({Bytes(after.begin(), after.begin() + 500), Text("old"),
                               Bytes(after.begin() + 500, after.end())});
    const auto delta = DeltaFrom(after, before);
    ASSERT_TRUE(delta);
    // The intact delta has to work under the same limit, or the refusals below would prove
    // nothing.
    ASSERT_TRUE(ApplyDelta(after, *delta, 4096));
    for (std::size_t cut = 0; cut < delta->size(); ++cut) {
        const Bytes shorter(delta->begin(), delta->begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ApplyDelta(after, shorter, 4096)) << cut;
    }
    // This counts on the delta copying the second half, whose last 100 bytes are gone from the
    // shortened region.
    EXPECT_FALSE(ApplyDelta(Bytes(after.begin(), after.begin() + 900), *delta, 4096));
    EXPECT_FALSE(ApplyDelta(after, *delta, before.size() - 1)); // more than allowed
    // A delta starts with the promised size, then its operations: 0 copies (start, length), 1
    // inserts (length, bytes), 2 fills (byte, length). Numbers hold 7 bits a byte, lowest first,
    // with the high bit set while more follow: 80 80 04 is 4 << 14 = 65536. A copy's start is
    // signed, with the sign in the lowest bit: 1 means -1, and CE 0F is 1998, which means 999.
    const struct {
        const char* name;
        Bytes delta;
    } forged[] = {
        {"copy before the region", {4, 0, 1, 4}},               // length 4, copy from -1
        {"copy past its end", {4, 0, 0xCE, 0x0F, 4}},           // from 999, 4 bytes
        {"insert longer than promised", {2, 1, 3, 'a', 'b', 'c'}},
        {"fill of 64 KiB in a promise of 4", {4, 2, 0, 0x80, 0x80, 0x04}},
        {"fewer bytes than promised", {8, 1, 3, 'a', 'b', 'c'}},
        {"an unknown operation", {1, 9, 1}},
        {"a number that never ends", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    };
    // The promises that can be read are all far below 4096, so it is not the limit that refuses
    // these. The endless number has eleven bytes that each ask for another, where 64 bits need ten
    // at most.
    for (const auto& f : forged)
        EXPECT_FALSE(ApplyDelta(after, f.delta, 4096)) << f.name;
}

} // namespace
} // namespace cadmira::history
