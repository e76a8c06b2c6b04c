#pragma once
// One open stream or module: its source, its playback state and what the mixer
// needs to play it. Every member function locks the channel, so the UI thread,
// the worker and the output's mixing thread may use it at once. The output locks
// its channel list before any channel, and nothing locks them the other way round.

#include "audio/audio_library.h"
#include "audio/pcm_source.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct _SDL_AudioStream;

namespace cadmira::audio {

class Channel {
public:
    enum class Kind { Stream, Module };

    Channel(Kind kind, bool decodeOnly, std::unique_ptr<PcmSource> source, std::string path);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool decodeOnly() const { return decodeOnly_; }
    // The file it was opened from, for decoders of their own on the same file.
    [[nodiscard]] const std::string& path() const { return path_; }
    // Bytes per sample frame of the 16-bit interleaved positions.
    [[nodiscard]] std::uint32_t frameBytes() const { return frameBytes_; }
    [[nodiscard]] int sourceRate() const { return sourceRate_; }

    QWord lengthBytes();
    QWord positionBytes();
    // Rounds down to a whole sample frame. Fails with kErrorPosition past the end.
    bool setPositionBytes(QWord bytes, int& error);
    std::uint32_t state();
    bool play(bool restart, int& error);
    bool pause(int& error);
    void stop();
    // Values already checked; -1 / -101 keep the current ones.
    void setAttributes(int frequency, int volume, int pan);
    [[nodiscard]] int volume();

    // Reads decoded frames of a decode-only channel, advancing its position.
    std::size_t read(std::span<std::int16_t> out);

    // Runs f(PcmSource&) with the channel locked: for decoders built on top of a
    // channel, such as the tempo measurement.
    template <class F> auto withSource(F&& f) {
        std::lock_guard lock(mutex_);
        return f(*source_);
    }

    // Called by the output's mixing thread: adds the next frames of this channel,
    // converted to the device's rate and stereo, into the interleaved stereo bus.
    void mixInto(std::span<std::int32_t> bus, int deviceRate);

private:
    struct ConverterDeleter {
        void operator()(_SDL_AudioStream* stream) const;
    };

    QWord positionFramesLocked() const;
    // Starts a new run of the converter at a source frame (after a seek, a stop,
    // the end, or a change of rate).
    void rebaseLocked(std::uint64_t frame);

    const Kind kind_;
    const bool decodeOnly_;
    const std::string path_;
    std::mutex mutex_;
    std::unique_ptr<PcmSource> source_;
    const std::uint32_t frameBytes_;
    const int sourceRate_;

    std::uint32_t state_ = kActiveStopped;
    int frequency_ = 0; // 0: play at the source's own rate
    int volume_ = 100;
    int pan_ = 0;
    bool ended_ = false; // a decode-only channel was read to its end

    // The current run: the source was at frame base_ when the converter started;
    // fed_ frames went in and played_ device frames came out since.
    std::unique_ptr<_SDL_AudioStream, ConverterDeleter> converter_;
    int runRate_ = 0;
    int runDeviceRate_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t fed_ = 0;
    std::uint64_t played_ = 0;
    bool drained_ = false;
    std::vector<std::int16_t> decoded_;
    std::vector<std::int16_t> converted_;
};

} // namespace cadmira::audio
