#pragma once
// The output device: SDL2 opened for 16-bit stereo at the rate Init asks for. Its
// mixing thread adds every playing channel into one bus and clips it to 16 bits.

#include <SDL2/SDL_audio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace cadmira::audio {

class Channel;

class SdlOutput {
public:
    struct Settings {
        int device = -1; // -1 default, 1.. the listed devices
        int rate = 44100;
        std::uint32_t bufferMs = 500; // total playback buffer
        std::uint32_t periodMs = 100; // how often the mixer runs
    };

    // The device's buffer in sample frames for the settings: one mixing period, at
    // most half the buffer (so the buffer holds two periods), rounded to a power of
    // two as some drivers require.
    static int periodFrames(const Settings& settings);

    // nullptr with error set (no driver, no such device, the device failed to open).
    static std::unique_ptr<SdlOutput> open(const Settings& settings, int& error);
    ~SdlOutput();
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    [[nodiscard]] int rate() const { return rate_; }
    [[nodiscard]] int bufferFrames() const { return bufferFrames_; }

    // Channels that may play; the mixer skips those not playing.
    void attach(std::shared_ptr<Channel> channel);
    void detach(const Channel* channel);

    // Mixes one buffer of interleaved stereo: what the device's thread calls.
    // Public so the mixing can be tested without a device.
    static void mix(std::span<std::int16_t> out, std::span<const std::shared_ptr<Channel>> channels,
                    int rate, std::vector<std::int32_t>& bus);

    class Key {
        friend class SdlOutput;
        Key() = default;
    };
    explicit SdlOutput(Key);

private:
    static void SDLCALL fill(void* self, Uint8* stream, int len);

    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0;
    int bufferFrames_ = 0;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::vector<std::int32_t> bus_;
};

} // namespace cadmira::audio
