/*
 * Offers playback and decoding through numeric handles, with a success flag or value from each
 * call and an error code kept per thread. One mutex guards the device and the table that maps
 * handles to channels. Opening a file and closing a released channel's decoder happen outside that
 * lock, so slow file work does not hold up other calls. Calls on a channel first look it up with
 * findChannel(), then work on the shared pointer without the table's lock.
 */
#include "audio/audio_engine.h"

#include "audio/module_stream.h"
#include "audio/mpeg_stream.h"
#include "audio/sdl_output.h"

#include <algorithm>
#include <string>

namespace cadmira::audio {
namespace {

constexpr QWord kFailedQWord = static_cast<QWord>(-1);
constexpr int kDefaultRate = 44100;

// The last error belongs to the thread that made the call, so analyses running side
// by side each read their own failure.
thread_local int tLastError = kErrorOk;

// Each attribute has a value outside its range that is accepted as well: -1 for frequency and
// volume, but -101 for pan, where -1 is an ordinary position just left of the centre. Frequency 0
// passes too, while 1 to 99 do not.
bool validAttributes(int frequency, int volume, int pan) {
    const bool frequencyOk =
        frequency == -1 || frequency == 0 || (frequency >= 100 && frequency <= 100000);
    const bool volumeOk = volume == -1 || (volume >= 0 && volume <= 100);
    const bool panOk = pan == -101 || (pan >= -100 && pan <= 100);
    return frequencyOk && volumeOk && panOk;
}

} // namespace

AudioEngine::AudioEngine() = default;

AudioEngine::~AudioEngine() {
    std::lock_guard lock(mutex_);
    channels_.clear();
    output_.reset();
}

// Returns false so that callers can record the code and leave in one statement; succeed() is its
// counterpart.
bool AudioEngine::fail(int code) {
    tLastError = code;
    return false;
}

bool AudioEngine::succeed() {
    tLastError = kErrorOk;
    return true;
}

// Must be called on the thread whose call failed, and before its next engine call, since a success
// resets the code. Reading the code does not clear it.
int AudioEngine::ErrorGetCode() {
    return tLastError;
}

std::uint32_t AudioEngine::GetVersion() {
    succeed();
    // The version sits in the upper 16 bits and the lower 16 are zero.
    return kApiVersion << 16;
}

bool AudioEngine::SetConfig(std::uint32_t option, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    // Out-of-range values are clamped, not refused. Both settings take effect at the
    // next Init: the device's buffer size is fixed while it is open.
    switch (option) {
    case kConfigBuffer:
        // A request of 1 is stored as 10 and one of 9000 as 5000, and both calls report success.
        bufferMs_ = std::clamp<std::uint32_t>(value, 10, 5000);
        return succeed();
    case kConfigUpdatePeriod:
        periodMs_ = std::clamp<std::uint32_t>(value, 5, 100);
        return succeed();
    default:
        return fail(kErrorIllegalParam);
    }
}

// A second Init without Free in between is refused and leaves the open device as it is. A
// frequency of 0 selects 44100; others must lie between 1000 and 384000.
bool AudioEngine::Init(int device, std::uint32_t frequency, std::uint32_t /*flags*/,
                       void* /*window*/) {
    std::lock_guard lock(mutex_);
    if (output_) {
        return fail(kErrorAlready);
    }
    if (frequency != 0 && (frequency < 1000 || frequency > 384000)) {
        return fail(kErrorFormat);
    }
    SdlOutput::Settings settings;
    settings.device = device;
    settings.rate = frequency == 0 ? kDefaultRate : static_cast<int>(frequency);
    settings.bufferMs = bufferMs_;
    settings.periodMs = periodMs_;
    // Starts as a general failure, so a code is reported even if the callee sets none. The other
    // calls that pass an error variable do the same.
    int error = kErrorUnknown;
    output_ = SdlOutput::open(settings, error);
    if (!output_) {
        return fail(error);
    }
    return succeed();
}

// Takes the device and all channels out of the engine under the lock, then destroys them after it
// is released. Calls made meanwhile find no device and no handles instead of waiting for the
// device to close. All handles become invalid, those of decode-only channels included.
bool AudioEngine::Free() {
    std::map<Handle, std::shared_ptr<Channel>> released;
    std::unique_ptr<SdlOutput> output;
    {
        std::lock_guard lock(mutex_);
        if (!output_) {
            return fail(kErrorInit);
        }
        released.swap(channels_);
        output = std::move(output_);
    }
    output.reset(); // closes the device; the mixing thread has ended
    released.clear();
    return succeed();
}

int AudioEngine::outputBufferFrames() {
    std::lock_guard lock(mutex_);
    return output_ ? output_->bufferFrames() : 0;
}

// Returns a shared pointer, so the channel stays alive for the caller even if another thread frees
// the handle right after the lookup. On failure the error is already set, and callers only return
// their own failure value.
std::shared_ptr<Channel> AudioEngine::findChannel(Handle handle) {
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        fail(kErrorHandle);
        return nullptr;
    }
    return it->second;
}

// The device is checked under the same lock that attaches the channel, so Free cannot come between
// the two. Decode-only channels are never attached and need no device. Returns 0 on failure.
Handle AudioEngine::addChannel(std::shared_ptr<Channel> channel) {
    std::lock_guard lock(mutex_);
    if (!channel->decodeOnly()) {
        if (!output_) {
            fail(kErrorInit); // Free ran meanwhile
            return 0;
        }
        output_->attach(channel);
    }
    const Handle handle = nextHandle_++;
    channels_.emplace(handle, std::move(channel));
    succeed();
    return handle;
}

// A handle of the other kind is treated as unknown: StreamFree on a module reports kErrorHandle
// and leaves the module loaded.
bool AudioEngine::releaseChannel(Handle handle, Channel::Kind kind) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(mutex_);
        const auto it = channels_.find(handle);
        if (it == channels_.end() || it->second->kind() != kind) {
            return fail(kErrorHandle);
        }
        // Moved out before the erase, so that erasing the entry does not destroy the channel under
        // the lock.
        channel = std::move(it->second);
        channels_.erase(it);
        if (output_ && !channel->decodeOnly()) {
            output_->detach(channel.get());
        }
    }
    channel.reset(); // the decoder closes outside the table's lock
    return succeed();
}

Handle AudioEngine::StreamCreateFile(bool inMemory, std::string_view path, QWord offset,
                                     QWord length, std::uint32_t flags) {
    if (inMemory) {
        fail(kErrorNotAvailable); // streams are opened from files only
        return 0;
    }
    const bool decodeOnly = (flags & kStreamDecode) != 0;
    // An early check that avoids opening a file that could not be played. The lock is not held
    // during the open, so addChannel() checks again.
    if (!decodeOnly) {
        std::lock_guard lock(mutex_);
        if (!output_) {
            fail(kErrorInit);
            return 0;
        }
    }
    // An owned copy of the caller's view; the channel takes it over once the stream is open.
    std::string file(path);
    int error = kErrorUnknown;
    auto stream = MpegStream::open(file, offset, length, DecodeFormat{}, error);
    if (!stream) {
        fail(error);
        return 0;
    }
    return addChannel(std::make_shared<Channel>(Channel::Kind::Stream, decodeOnly,
                                                std::move(stream), std::move(file)));
}

Handle AudioEngine::MusicLoad(bool inMemory, std::string_view path, QWord offset,
                              std::uint32_t length, std::uint32_t flags, std::uint32_t frequency) {
    if (inMemory) {
        fail(kErrorNotAvailable);
        return 0;
    }
    const bool decodeOnly = (flags & kMusicDecode) != 0;
    // The rate is picked in three steps: 44100 as the default, the device's rate if one is open,
    // then a non-zero `frequency` over both. A decode-only module loaded without a device and with
    // frequency 0 is thus rendered at 44100.
    int rate = kDefaultRate;
    {
        std::lock_guard lock(mutex_);
        if (!decodeOnly && !output_) {
            fail(kErrorInit);
            return 0;
        }
        if (output_) {
            rate = output_->rate(); // rate 0: render at the device's rate
        }
    }
    if (frequency != 0) {
        if (frequency < 1000 || frequency > 384000) {
            fail(kErrorFormat);
            return 0;
        }
        rate = static_cast<int>(frequency);
    }
    std::string file(path);
    int error = kErrorUnknown;
    auto module = ModuleStream::open(file, offset, length, rate, error);
    if (!module) {
        fail(error);
        return 0;
    }
    return addChannel(std::make_shared<Channel>(Channel::Kind::Module, decodeOnly,
                                                std::move(module), std::move(file)));
}

bool AudioEngine::StreamFree(Handle handle) {
    return releaseChannel(handle, Channel::Kind::Stream);
}

bool AudioEngine::MusicFree(Handle handle) {
    return releaseChannel(handle, Channel::Kind::Module);
}

bool AudioEngine::ChannelPlay(Handle handle, bool restart) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return false;
    }
    int error = kErrorUnknown;
    return channel->play(restart, error) ? succeed() : fail(error);
}

bool AudioEngine::ChannelPause(Handle handle) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return false;
    }
    int error = kErrorUnknown;
    return channel->pause(error) ? succeed() : fail(error);
}

bool AudioEngine::ChannelStop(Handle handle) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return false;
    }
    channel->stop();
    return succeed();
}

std::uint32_t AudioEngine::ChannelIsActive(Handle handle) {
    const auto channel = findChannel(handle);
    if (!channel) {
        // An unknown handle looks like a stopped channel here; only ErrorGetCode() tells the two
        // apart, as it then gives kErrorHandle.
        return kActiveStopped;
    }
    succeed();
    return channel->state();
}

bool AudioEngine::ChannelSetAttributes(Handle handle, int frequency, int volume, int pan) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return false;
    }
    // All three values are checked before the channel is touched, so one bad value leaves the
    // others unapplied as well.
    if (!validAttributes(frequency, volume, pan)) {
        return fail(kErrorIllegalParam);
    }
    channel->setAttributes(frequency, volume, pan);
    return succeed();
}

QWord AudioEngine::ChannelGetLength(Handle handle) {
    const auto channel = findChannel(handle);
    if (!channel) {
        // All bits set, the largest QWord, because 0 can be a real length or position.
        return kFailedQWord;
    }
    succeed();
    return channel->lengthBytes();
}

QWord AudioEngine::ChannelGetPosition(Handle handle) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return kFailedQWord;
    }
    succeed();
    return channel->positionBytes();
}

bool AudioEngine::ChannelSetPosition(Handle handle, QWord position) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return false;
    }
    int error = kErrorUnknown;
    return channel->setPositionBytes(position, error) ? succeed() : fail(error);
}

// Divides by bytes per frame times frames per second. With 4-byte frames at 44100 Hz that is
// 176400 bytes a second, so position 352800 gives 2.0. The division is done in double, since large
// byte positions would lose precision in float.
float AudioEngine::ChannelBytes2Seconds(Handle handle, QWord position) {
    const auto channel = findChannel(handle);
    if (!channel) {
        return -1.0F;
    }
    succeed();
    // The channel's own format, whatever rate it is played at.
    const double bytesPerSecond =
        static_cast<double>(channel->frameBytes()) * static_cast<double>(channel->sourceRate());
    return static_cast<float>(static_cast<double>(position) / bytesPerSecond);
}

} // namespace cadmira::audio
