#include "audio/sdl_output.h"

#include "audio/audio_library.h"
#include "audio/channel.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace cadmira::audio {

int SdlOutput::periodFrames(const Settings& settings) {
    const std::uint32_t ms = std::max<std::uint32_t>(
        1, std::min(settings.periodMs, std::max<std::uint32_t>(1, settings.bufferMs / 2)));
    const auto frames = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        std::uint64_t{ms} * static_cast<std::uint64_t>(settings.rate) / 1000, 256, 8192));
    // The nearer of the two powers of two around it.
    const std::uint32_t lower = std::bit_floor(frames);
    const std::uint32_t upper = lower == frames ? lower : lower * 2;
    return static_cast<int>(frames - lower < upper - frames ? lower : upper);
}

std::unique_ptr<SdlOutput> SdlOutput::open(const Settings& settings, int& error) {
    // The name the system's sound mixer shows for our playback (the environment may
    // still choose another).
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Cadmira", SDL_HINT_DEFAULT);
    // SDL would otherwise take over SIGINT and SIGTERM and turn them into a quit event
    // that nobody reads: the program handles them itself (a running job stops cleanly).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = kErrorDriver;
        return nullptr;
    }
    const char* name = nullptr;
    if (settings.device > 0) {
        const int count = SDL_GetNumAudioDevices(0);
        if (settings.device > count) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            error = kErrorDevice;
            return nullptr;
        }
        name = SDL_GetAudioDeviceName(settings.device - 1, 0);
    } else if (settings.device != -1) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        error = kErrorDevice;
        return nullptr;
    }
    auto output = std::make_unique<SdlOutput>(Key{});
    SDL_AudioSpec want{};
    want.freq = settings.rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(periodFrames(settings));
    want.callback = &SdlOutput::fill;
    want.userdata = output.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware runs at, so the mixer
    // always works at the rate asked for.
    output->device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (output->device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        error = kErrorDevice;
        return nullptr;
    }
    output->rate_ = settings.rate;
    output->bufferFrames_ = have.samples;
    SDL_PauseAudioDevice(output->device_, 0);
    return output;
}

SdlOutput::SdlOutput(Key /*key*/) {}

SdlOutput::~SdlOutput() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // waits for the mixing thread to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlOutput::attach(std::shared_ptr<Channel> channel) {
    std::lock_guard lock(mutex_);
    channels_.push_back(std::move(channel));
}

void SdlOutput::detach(const Channel* channel) {
    // Once this returns the mixing thread no longer touches the channel: it holds the
    // list's lock for a whole buffer.
    std::lock_guard lock(mutex_);
    std::erase_if(channels_, [channel](const auto& c) { return c.get() == channel; });
}

void SdlOutput::mix(std::span<std::int16_t> out, std::span<const std::shared_ptr<Channel>> channels,
                    int rate, std::vector<std::int32_t>& bus) {
    bus.assign(out.size(), 0);
    for (const auto& channel : channels) {
        channel->mixInto(bus, rate);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(
            std::clamp<std::int32_t>(bus[i], std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max()));
    }
}

void SDLCALL SdlOutput::fill(void* self, Uint8* stream, int len) {
    auto* output = static_cast<SdlOutput*>(self);
    const std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(stream),
                                      static_cast<std::size_t>(len) / sizeof(std::int16_t));
    std::lock_guard lock(output->mutex_);
    mix(out, output->channels_, output->rate_, output->bus_);
}

} // namespace cadmira::audio
