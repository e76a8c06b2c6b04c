#pragma once
// A scripted stand-in for the audio library, for tests of the code that drives it.
// Nothing is decoded or played: every stream is a byte length and a position that
// the test moves by hand. Tests choose the version word, make Init fail with a
// chosen code, make chosen files fail to open, and read back every call in order.

#include "audio/audio_library.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::audio {

class FakeAudio : public AudioLibrary {
public:
    // What a file opens as. The length is in bytes of 16-bit interleaved PCM.
    struct FileScript {
        std::uint32_t rate = 44100;
        std::uint32_t channels = 2;
        double seconds = 180.0;
        bool opens = true;
        bool moduleOnly = false;          // opens as a module, not as a stream (errorCode then)
        int errorCode = kErrorFileFormat; // left in ErrorGetCode() when !opens
        float bpm = 120.0f;               // what FX_BPM_DecodeGet measures in it
        float bpmConfidence = 1.0f;       // and what FX_BPM_GetDetail adds to it
        float bpmAlternative = 0.0f;

        [[nodiscard]] QWord lengthBytes() const;
    };

    // One call as the code under test made it: the call's name, the handle it
    // names (0 for calls without one) and its other arguments as text.
    struct Call {
        std::string name;
        Handle handle = 0;
        std::string args;
    };

    // The state of one open stream or module.
    struct Channel {
        std::string path;
        bool module = false;
        std::uint32_t flags = 0;
        FileScript file;
        QWord position = 0;
        std::uint32_t state = kActiveStopped;
        int frequency = 0; // 0 = the file's rate
        int volume = 100;
        int pan = 0;
    };

    FakeAudio();

    // --- scripting ---
    void setVersion(std::uint32_t versionWord);
    // Init fails with this code (kErrorOk makes it succeed again).
    void failInit(int errorCode);
    void scriptFile(const std::string& path, const FileScript& script);
    void failFile(const std::string& path, int errorCode = kErrorFileFormat);
    // What a path not scripted opens as (by default: opens, three minutes, 44.1 kHz stereo).
    void setDefaultFile(const FileScript& script);
    // Moves a playing stream on by the given bytes, as playback would; at the end
    // it stops by itself.
    void advance(Handle handle, QWord bytes);
    void advanceSeconds(Handle handle, double seconds);

    // --- inspection ---
    [[nodiscard]] std::vector<Call> calls() const;
    [[nodiscard]] std::vector<std::string> callNames() const;
    void clearCalls();
    [[nodiscard]] std::optional<Channel> channel(Handle handle) const;
    [[nodiscard]] std::vector<Handle> openHandles() const;
    [[nodiscard]] std::optional<std::uint32_t> configValue(std::uint32_t option) const;
    [[nodiscard]] bool initialised() const;

    // --- AudioLibrary ---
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
    float FX_BPM_DecodeGet(Handle handle, float startSeconds, float endSeconds,
                           std::uint32_t minMaxBpm, std::uint32_t flags,
                           BpmProgressProc progress) override;
    bool FX_BPM_GetDetail(Handle handle, BpmDetail& detail) override;
    bool FX_BPM_Free(Handle handle) override;

private:
    void record(std::string name, Handle handle, std::string args = {});
    bool fail(int code);
    bool succeed();
    Channel* find(Handle handle, bool module);
    Handle open(std::string_view path, std::uint32_t flags, bool module);

    mutable std::mutex mutex_;
    std::uint32_t version_ = kApiVersion << 16;
    int initError_ = kErrorOk;
    bool initialised_ = false;
    FileScript defaultFile_;
    std::map<std::string, FileScript, std::less<>> files_;
    std::map<std::uint32_t, std::uint32_t> config_;
    std::map<Handle, Channel> channels_;
    struct BpmDetection {
        std::uint32_t flags = 0;
        BpmDetail detail;
    };
    std::map<Handle, BpmDetection> bpmDetections_;
    Handle nextHandle_ = 1;
    std::vector<Call> calls_;
};

} // namespace cadmira::audio
