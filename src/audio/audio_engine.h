#pragma once
// The audio library on libmpg123 (MPEG audio files), libopenmpt (tracker modules)
// and SDL2 (output). Handles count up from 1 and are never reused within a run;
// the handle table is locked only to look a handle up, so workers can decode
// channels side by side while the UI thread plays another. The last error belongs
// to the calling thread: a worker takes its code right after the call that failed.

#include "audio/audio_library.h"
#include "audio/channel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace cadmira::audio {

class SdlOutput;

class AudioEngine : public AudioLibrary {
public:
    AudioEngine();
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    std::uint32_t GetVersion() override;
    bool SetConfig(std::uint32_t option, std::uint32_t value) override;
    bool Init(int device, std::uint32_t frequency, std::uint32_t flags, void* window) override;
    bool Free() override;
    int ErrorGetCode() override;
    Handle StreamCreateFile(bool inMemory, std::string_view path, QWord offset, QWord length,
                            std::uint32_t flags) override;
    Handle MusicLoad(bool inMemory, std::string_view path, QWord offset, std::uint32_t length,
                     std::uint32_t flags, std::uint32_t frequency) override;
    bool StreamFree(Handle handle) override;
    bool MusicFree(Handle handle) override;
    bool ChannelPlay(Handle handle, bool restart) override;
    bool ChannelPause(Handle handle) override;
    bool ChannelStop(Handle handle) override;
    std::uint32_t ChannelIsActive(Handle handle) override;
    bool ChannelSetAttributes(Handle handle, int frequency, int volume, int pan) override;
    QWord ChannelGetLength(Handle handle) override;
    QWord ChannelGetPosition(Handle handle) override;
    bool ChannelSetPosition(Handle handle, QWord position) override;
    float ChannelBytes2Seconds(Handle handle, QWord position) override;
    // The tempo calls (engine_tempo_calls.cpp).
    float FX_BPM_DecodeGet(Handle handle, float startSeconds, float endSeconds,
                           std::uint32_t minMaxBpm, std::uint32_t flags,
                           BpmProgressProc progress) override;
    bool FX_BPM_GetDetail(Handle handle, BpmDetail& detail) override;
    bool FX_BPM_Free(Handle handle) override;

    // The output's buffer in sample frames while initialised, else 0.
    int outputBufferFrames();

protected:
    // For calls built on top of channels (the tempo measurement): the channel behind
    // a handle, or null with kErrorHandle set. The channel stays valid for the holder
    // even if the handle is freed meanwhile.
    std::shared_ptr<Channel> findChannel(Handle handle);
    // Adds a channel to the table and returns its new handle.
    Handle addChannel(std::shared_ptr<Channel> channel);
    // Removes a channel of the given kind from the table (and from the output).
    bool releaseChannel(Handle handle, Channel::Kind kind);
    bool fail(int code);
    bool succeed();

private:
    std::mutex mutex_; // the handle table, the output and the settings
    std::map<Handle, std::shared_ptr<Channel>> channels_;
    Handle nextHandle_ = 1;
    std::unique_ptr<SdlOutput> output_;
    std::uint32_t bufferMs_ = 500;
    std::uint32_t periodMs_ = 100;
    // The detection state of a handle: its DecodeGet flags and what it found.
    struct BpmDetection {
        std::uint32_t flags = 0;
        BpmDetail detail;
    };
    std::mutex bpmMutex_; // bpmDetections_ only
    std::map<Handle, BpmDetection> bpmDetections_;
};

} // namespace cadmira::audio
