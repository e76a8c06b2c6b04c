/*
 * Keeps playback entirely in memory, without threads or sound. A test fills `files`, the player
 * opens one of them by path, and the handle it gets is looked up in `streams` by the later calls.
 * Creating, freeing, playing, pausing, stopping and seeking go into the log, while queries and
 * volume changes do not. Ok() and Fail() set the code that ErrorGetCode() returns, and so does a
 * failed lookup.
 */
#pragma once
// An audio layer whose playback clock the test moves by hand: streams are entries with a
// length, a position and a state; Advance() plays every running stream on by some bytes.
// Every call is logged so tests can check what the player asked for.

#include "audio/audio_library.h"

#include <map>
#include <string>
#include <vector>

namespace cadmira::testsupport {

class ScriptedAudio : public audio::AudioLibrary {
public:
    // The position stays within 0 and the length: Advance() clamps it and ChannelSetPosition()
    // refuses anything beyond.
    struct Stream {
        std::string path;
        audio::QWord length = 0;
        audio::QWord position = 0;
        std::uint32_t state = audio::kActiveStopped;
        int volume = 100;
    };

    // A double, so that dividing by it keeps fractions of a second: 88,200 bytes make 0.5.
    static constexpr double kBytesPerSecond = 44100.0 * 4;

    // Files the fake can open, by path, with their length in bytes.
    std::map<std::string, audio::QWord> files;
    // A freed stream is erased, so a handle missing here counts as invalid.
    std::map<audio::Handle, Stream> streams;
    // One line per logged call, the verb first, such as "create /a.mp3 0" or "seek 1 5000".
    std::vector<std::string> calls;

    void Advance(audio::QWord bytes) {
        for (auto& [handle, stream] : streams) {
            if (stream.state == audio::kActivePlaying) {
                // With a length of 1000 and a position of 900, Advance(300) ends at 1000 and stops
                // the stream.
                stream.position = std::min(stream.length, stream.position + bytes);
                if (stream.position == stream.length) {
                    // The position stays at the end, so rewinding is left to the player.
                    stream.state = audio::kActiveStopped;
                }
            }
        }
    }

    std::uint32_t GetVersion() override { return audio::kApiVersion << 16; }
    bool SetConfig(std::uint32_t, std::uint32_t) override { return true; }
    bool Init(int, std::uint32_t, std::uint32_t, void*) override { return true; }
    bool Free() override {
        // The handle counter is kept, so handles given out before stay invalid afterwards.
        streams.clear();
        return true;
    }
    int ErrorGetCode() override { return error_; }

    audio::Handle StreamCreateFile(bool, std::string_view path, audio::QWord, audio::QWord,
                                   std::uint32_t flags) override {
        // Logged before the lookup, so failed attempts show up as well.
        calls.push_back("create " + std::string(path) + " " + std::to_string(flags));
        const auto file = files.find(std::string(path));
        if (file == files.end()) {
            return Fail(audio::kErrorFileOpen, 0);
        }
        const audio::Handle handle = nextHandle_++;
        streams[handle] = Stream{std::string(path), file->second, 0, audio::kActiveStopped, 100};
        return handle;
    }
    audio::Handle MusicLoad(bool, std::string_view, audio::QWord, std::uint32_t, std::uint32_t,
                            std::uint32_t) override {
        // Refuses every file, so a handle can come only from StreamCreateFile().
        return Fail(audio::kErrorFileFormat, 0);
    }
    bool StreamFree(audio::Handle handle) override {
        calls.push_back("free " + std::to_string(handle));
        // erase() returns how many entries went, so freeing the same handle twice fails the second
        // time.
        return streams.erase(handle) > 0 ? Ok(true) : Fail(audio::kErrorHandle, false);
    }
    bool MusicFree(audio::Handle) override { return Fail(audio::kErrorHandle, false); }

    bool ChannelPlay(audio::Handle handle, bool restart) override {
        calls.push_back("play " + std::to_string(handle));
        Stream* stream = Find(handle);
        if (stream == nullptr) {
            return false;
        }
        // Without restart the stream goes on from its kept position, which is how a paused one
        // resumes.
        if (restart) {
            stream->position = 0;
        }
        stream->state = audio::kActivePlaying;
        return Ok(true);
    }
    bool ChannelPause(audio::Handle handle) override {
        calls.push_back("pause " + std::to_string(handle));
        Stream* stream = Find(handle);
        // Only a running stream can be paused. A second pause fails and leaves the state as it
        // was.
        if (stream == nullptr || stream->state != audio::kActivePlaying) {
            return Fail(audio::kErrorNotAvailable, false);
        }
        stream->state = audio::kActivePaused;
        return Ok(true);
    }
    bool ChannelStop(audio::Handle handle) override {
        calls.push_back("stop " + std::to_string(handle));
        Stream* stream = Find(handle);
        if (stream == nullptr) {
            return false;
        }
        // The position is kept, so a caller that wants the beginning must seek to 0 itself.
        stream->state = audio::kActiveStopped;
        return Ok(true);
    }
    std::uint32_t ChannelIsActive(audio::Handle handle) override {
        Stream* stream = Find(handle);
        // An unknown handle reads as stopped, and Find() has then set the error code even though
        // this is only a query.
        return stream == nullptr ? audio::kActiveStopped : stream->state;
    }
    bool ChannelSetAttributes(audio::Handle handle, int, int volume, int) override {
        Stream* stream = Find(handle);
        if (stream == nullptr) {
            return false;
        }
        // A negative volume means no change. The other two attributes are ignored.
        if (volume >= 0) {
            stream->volume = volume;
        }
        return Ok(true);
    }
    audio::QWord ChannelGetLength(audio::Handle handle) override {
        Stream* stream = Find(handle);
        return stream == nullptr ? static_cast<audio::QWord>(-1) : stream->length;
    }
    audio::QWord ChannelGetPosition(audio::Handle handle) override {
        Stream* stream = Find(handle);
        return stream == nullptr ? static_cast<audio::QWord>(-1) : stream->position;
    }
    bool ChannelSetPosition(audio::Handle handle, audio::QWord position) override {
        calls.push_back("seek " + std::to_string(handle) + " " + std::to_string(position));
        Stream* stream = Find(handle);
        // Seeking exactly to the end is allowed, one byte further is not.
        if (stream == nullptr || position > stream->length) {
            return false;
        }
        stream->position = position;
        return Ok(true);
    }
    float ChannelBytes2Seconds(audio::Handle handle, audio::QWord position) override {
        return Find(handle) == nullptr ? -1.0f : static_cast<float>(position / kBytesPerSecond);
    }

private:
    // The pointer leads into the map and holds until that entry is erased. Success leaves error_
    // alone, so callers clear it through Ok().
    Stream* Find(audio::Handle handle) {
        const auto it = streams.find(handle);
        if (it == streams.end()) {
            error_ = audio::kErrorHandle;
            return nullptr;
        }
        return &it->second;
    }
    template <typename T> T Ok(T value) {
        error_ = audio::kErrorOk;
        return value;
    }
    template <typename T> T Fail(int code, T value) {
        error_ = code;
        return value;
    }

    // Starts at 1 because 0 means no stream, and only counts up, so a reopened file gets a handle
    // that differs from the old one.
    audio::Handle nextHandle_ = 1;
    int error_ = audio::kErrorOk;
};

} // namespace cadmira::testsupport
