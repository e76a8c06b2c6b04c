/*
 * Calls SdlOutput::mix directly, so no device or playback thread is involved and each block is
 * mixed exactly when the test asks. The channels read from a source of one constant value, which
 * lets a single output sample show the effect of volume, pan and summing. Channels keep their
 * position and state between calls, and the tests read these back after mixing.
 */
#include "audio/channel.h"
#include "audio/sdl_output.h"

#include <gtest/gtest.h>

namespace cadmira::audio {
namespace {

// A stereo source of one constant sample value.
class ConstantSource final : public PcmSource {
public:
    ConstantSource(std::int16_t value, std::uint64_t frames) : value_(value), frames_(frames) {}
    [[nodiscard]] int rate() const override { return 44100; }
    [[nodiscard]] int channels() const override { return 2; }
    std::uint64_t lengthFrames() override { return frames_; }
    std::size_t read(std::span<std::int16_t> out) override {
        // The buffer is counted in samples and the source in frames: room for 1024 samples asks
        // for 512 frames, or fewer near the end.
        const std::size_t n = std::min<std::uint64_t>(out.size() / 2, frames_ - position_);
        std::fill_n(out.begin(), n * 2, value_);
        position_ += n;
        return n;
    }
    bool seek(std::uint64_t frame) override {
        position_ = frame;
        return frame <= frames_;
    }
    [[nodiscard]] std::uint64_t tell() const override { return position_; }

private:
    std::int16_t value_;
    std::uint64_t frames_;
    std::uint64_t position_ = 0;
};

std::shared_ptr<Channel> playing(std::int16_t value, std::uint64_t frames = 100000) {
    auto channel = std::make_shared<Channel>(
        Channel::Kind::Stream, false, std::make_unique<ConstantSource>(value, frames), "const");
    int error = 0;
    // This has to be an EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(channel->play(false, error));
    return channel;
}

std::vector<std::int16_t> mixOnce(const std::vector<std::shared_ptr<Channel>>& channels,
                                  std::size_t frames = 512) {
    std::vector<std::int16_t> out(frames * 2);
    // The bus holds 32-bit sums, so loud channels can add up beyond 16 bits before the result is
    // clipped.
    std::vector<std::int32_t> bus;
    SdlOutput::mix(out, channels, 44100, bus);
    return out;
}

TEST(Mixer, VolumePanAndSumOfChannels) {
    struct Case {
        int volume;
        int pan;
        std::int16_t left;
        std::int16_t right;
    };
    // Pan only lowers the opposite side: 50 halves the left from 10000 to 5000, and -100 silences
    // the right.
    for (const Case& c : {Case{100, 0, 10000, 10000}, Case{50, 0, 5000, 5000}, Case{0, 0, 0, 0},
                          Case{100, 50, 5000, 10000}, Case{100, -100, 10000, 0}}) {
        auto channel = playing(10000);
        channel->setAttributes(-1, c.volume, c.pan);
        const auto out = mixOnce({channel});
        EXPECT_EQ(out[200], c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(out[201], c.right) << c.volume << " " << c.pan;
    }
    // Two channels add up and clip at full scale; a paused one adds nothing.
    auto a = playing(20000);
    auto b = playing(20000);
    auto paused = playing(1000);
    int error = 0;
    ASSERT_TRUE(paused->pause(error));
    // 20000 + 20000 is 40000; cut to 16 bits without clipping, it would wrap to -25536.
    const auto out = mixOnce({a, b, paused});
    EXPECT_EQ(out[200], 32767);
}

TEST(Mixer, PositionFollowsWhatWasMixedAndTheEndStops) {
    auto channel = playing(100, 1000);
    mixOnce({channel}, 300);
    EXPECT_EQ(channel->positionBytes(), 300U * 4);
    // After 300 of 1000 frames, 700 are left, so frame 699 of this block is the last with sound.
    const auto out = mixOnce({channel}, 1024);
    EXPECT_EQ(out[2 * 699], 100);
    EXPECT_EQ(out[2 * 700], 0); // silence after the end
    EXPECT_EQ(channel->state(), kActiveStopped);
    EXPECT_EQ(channel->positionBytes(), 1000U * 4);

    // Played at half its rate, a channel moves through half as many source frames.
    auto slow = playing(100);
    slow->setAttributes(22050, -1, -101);
    // At 22050 Hz on a 44100 Hz output, 4000 output frames use about 2000 source frames; the
    // tolerance is 64 frames.
    mixOnce({slow}, 4000);
    EXPECT_NEAR(static_cast<double>(slow->positionBytes()), 2000.0 * 4, 64.0 * 4);
}

} // namespace
} // namespace cadmira::audio
