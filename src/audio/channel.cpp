/*
 * Plays a decoded source through an SDL converter into a shared mixing bus, or hands its frames
 * straight to a reader when the channel is decode-only. In playback, mixInto pulls source frames
 * into the converter, takes device-rate stereo out, applies volume and pan, and adds the result to
 * the bus. The source therefore runs ahead of what was heard, so the position is computed from
 * base_, fed_ and played_ rather than read from the source. A seek, stop, restart, rate change or
 * natural end must move the source and these counters together. Functions ending in Locked expect
 * mutex_ to be held already, since it is not recursive.
 */
#include "audio/channel.h"

#include <SDL2/SDL_audio.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cadmira::audio {
namespace {

// Source frames decoded per refill of the converter.
constexpr std::size_t kDecodeFrames = 4096;

} // namespace

void Channel::ConverterDeleter::operator()(_SDL_AudioStream* stream) const {
    SDL_FreeAudioStream(stream);
}

// The source must not be null. frameBytes_ and sourceRate_ read source_ rather than the moved-from
// parameter, which works because the header declares source_ before them.
Channel::Channel(Kind kind, bool decodeOnly, std::unique_ptr<PcmSource> source, std::string path)
    : kind_(kind), decodeOnly_(decodeOnly), path_(std::move(path)), source_(std::move(source)),
      frameBytes_(static_cast<std::uint32_t>(source_->channels()) * 2),
      sourceRate_(source_->rate()) {
    base_ = source_->tell();
}

Channel::~Channel() = default;

QWord Channel::lengthBytes() {
    std::lock_guard lock(mutex_);
    return source_->lengthFrames() * frameBytes_;
}

// Converts device frames back to source frames: with a run rate of 44100 and a device rate of
// 48000, 24000 played frames give 22050. The cap at fed_ keeps rounding or converter padding from
// reporting frames that never went in.
QWord Channel::positionFramesLocked() const {
    if (decodeOnly_) {
        return source_->tell();
    }
    if (runDeviceRate_ <= 0) {
        return base_;
    }
    // Frames that came out of the converter, in source frames.
    const auto played =
        static_cast<std::uint64_t>(static_cast<double>(played_) * runRate_ / runDeviceRate_);
    return base_ + std::min(fed_, played);
}

QWord Channel::positionBytes() {
    std::lock_guard lock(mutex_);
    return positionFramesLocked() * frameBytes_;
}

// Does not move the source, so callers seek first. Clearing the converter drops queued audio from
// the old position, which would otherwise be heard after the jump.
void Channel::rebaseLocked(std::uint64_t frame) {
    base_ = frame;
    fed_ = 0;
    played_ = 0;
    drained_ = false;
    if (converter_) {
        SDL_AudioStreamClear(converter_.get());
    }
}

bool Channel::setPositionBytes(QWord bytes, int& error) {
    std::lock_guard lock(mutex_);
    // With 4-byte frames, byte 1003 becomes frame 250. A position exactly at the length is
    // accepted.
    const std::uint64_t frame = bytes / frameBytes_;
    if (frame > source_->lengthFrames() || !source_->seek(frame)) {
        error = kErrorPosition;
        return false;
    }
    rebaseLocked(frame);
    ended_ = false;
    return true;
}

std::uint32_t Channel::state() {
    std::lock_guard lock(mutex_);
    if (decodeOnly_) {
        return ended_ ? kActiveStopped : kActivePlaying;
    }
    return state_;
}

bool Channel::play(bool restart, int& error) {
    std::lock_guard lock(mutex_);
    if (decodeOnly_) {
        error = kErrorNotAvailable;
        return false;
    }
    if (restart) {
        if (!source_->seek(0)) {
            error = kErrorPosition;
            return false;
        }
        rebaseLocked(0);
    }
    state_ = kActivePlaying;
    return true;
}

bool Channel::pause(int& error) {
    std::lock_guard lock(mutex_);
    if (decodeOnly_) {
        error = kErrorNotAvailable;
        return false;
    }
    if (state_ != kActivePlaying) {
        error = kErrorNotPlaying;
        return false;
    }
    // What the converter holds stays there and plays on resume.
    state_ = kActivePaused;
    return true;
}

void Channel::stop() {
    std::lock_guard lock(mutex_);
    if (decodeOnly_ || state_ == kActiveStopped) {
        state_ = kActiveStopped;
        return;
    }
    // Decoded but unplayed audio is dropped; the source goes back to what was heard,
    // so a later play goes on from the stop position without a gap.
    const std::uint64_t frame = positionFramesLocked();
    source_->seek(frame);
    // Takes the frame the source really reports, so the counters match it even if the seek landed
    // elsewhere.
    rebaseLocked(source_->tell());
    state_ = kActiveStopped;
}

void Channel::setAttributes(int frequency, int volume, int pan) {
    std::lock_guard lock(mutex_);
    if (frequency != -1) {
        frequency_ = frequency;
    }
    if (volume != -1) {
        volume_ = volume;
    }
    if (pan != -101) {
        pan_ = pan;
    }
}

int Channel::volume() {
    std::lock_guard lock(mutex_);
    return volume_;
}

std::size_t Channel::read(std::span<std::int16_t> out) {
    std::lock_guard lock(mutex_);
    const std::size_t frames = source_->read(out);
    // An empty buffer also yields zero frames, so it must not count as the end.
    if (frames == 0 && !out.empty()) {
        ended_ = true;
    }
    return frames;
}

void Channel::mixInto(std::span<std::int32_t> bus, int deviceRate) {
    std::lock_guard lock(mutex_);
    if (state_ != kActivePlaying || deviceRate <= 0) {
        return;
    }
    const int rate = frequency_ > 0 ? frequency_ : sourceRate_;
    const int channels = source_->channels();
    if (!converter_ || rate != runRate_ || deviceRate != runDeviceRate_) {
        // A new rate starts a new run where the old one was heard up to.
        const std::uint64_t frame = positionFramesLocked();
        // The old converter may hold frames that were decoded but not heard; seeking back decodes
        // them again at the new rate instead of losing them.
        if (converter_ && source_->tell() != frame) {
            source_->seek(frame);
        }
        converter_.reset(SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(channels), rate,
                                            AUDIO_S16SYS, 2, deviceRate));
        if (!converter_) {
            return;
        }
        runRate_ = rate;
        runDeviceRate_ = deviceRate;
        rebaseLocked(source_->tell());
    }

    const std::size_t frames = bus.size() / 2;
    const int wanted = static_cast<int>(frames * 4);
    decoded_.resize(kDecodeFrames * static_cast<std::size_t>(channels));
    while (!drained_ && SDL_AudioStreamAvailable(converter_.get()) < wanted) {
        const std::size_t got = source_->read(decoded_);
        if (got == 0) {
            // Flushing releases the tail the resampler holds back while waiting for more input.
            SDL_AudioStreamFlush(converter_.get());
            drained_ = true;
            break;
        }
        SDL_AudioStreamPut(converter_.get(), decoded_.data(),
                           static_cast<int>(got * static_cast<std::size_t>(channels) * 2));
        fed_ += got;
    }
    converted_.resize(frames * 2);
    const int bytes = SDL_AudioStreamGet(converter_.get(), converted_.data(), wanted);
    const std::size_t out = bytes > 0 ? static_cast<std::size_t>(bytes) / 4 : 0;

    // Volume is linear, 0..100; pan -100 (left) .. 100 (right) attenuates the other side.
    const float gain = static_cast<float>(volume_) / 100.0F;
    // Volume 50 with pan 40 gives left 0.5 * 0.6 = 0.3 and right 0.5.
    const float left = gain * (pan_ > 0 ? static_cast<float>(100 - pan_) / 100.0F : 1.0F);
    const float right = gain * (pan_ < 0 ? static_cast<float>(100 + pan_) / 100.0F : 1.0F);
    for (std::size_t i = 0; i < out; ++i) {
        bus[2 * i] += static_cast<std::int32_t>(std::lround(converted_[2 * i] * left));
        bus[2 * i + 1] += static_cast<std::int32_t>(std::lround(converted_[2 * i + 1] * right));
    }
    played_ += out;

    if (drained_ && out < frames && SDL_AudioStreamAvailable(converter_.get()) == 0) {
        // Everything was heard: the channel stops by itself at its end.
        state_ = kActiveStopped;
        // The argument is computed before the counters are cleared, so the position stays at the
        // last frame fed.
        rebaseLocked(base_ + fed_);
    }
}

} // namespace cadmira::audio
