/*
 * Answers the audio library's calls from scripts held in memory. Opening a path copies its script,
 * or the default one, into a Channel under a new handle, and later calls read or change that
 * Channel. Apart from GetVersion and ErrorGetCode, each library call takes mutex_, records itself,
 * failures included, and sets the calling thread's last error through fail() or succeed().
 * Positions move on only when the test calls advance() or advanceSeconds(). BPM detections live in
 * a map of their own, keyed by the same handle, and are released by FX_BPM_Free.
 */
#include "fakes/fake_audio.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace cadmira::audio {

namespace {
// Each thread has its own last error, as with the real library: workers measuring
// side by side never read each other's code.
thread_local int tLastError = kErrorOk;
} // namespace

QWord FakeAudio::FileScript::lengthBytes() const {
    // Rounded to whole frames before multiplying, so a length never ends inside a frame. The
    // default 180 s at 44100 Hz gives 7,938,000 frames, and with 2 channels of 2 bytes 31,752,000
    // bytes.
    const auto frames = static_cast<QWord>(std::llround(seconds * rate));
    return frames * channels * 2;
}

FakeAudio::FakeAudio() = default;

void FakeAudio::setVersion(std::uint32_t versionWord) {
    std::lock_guard lock(mutex_);
    version_ = versionWord;
}

void FakeAudio::failInit(int errorCode) {
    std::lock_guard lock(mutex_);
    initError_ = errorCode;
}

void FakeAudio::scriptFile(const std::string& path, const FileScript& script) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier script for the path. Channels already open keep the copy they were
    // opened with.
    files_[path] = script;
}

void FakeAudio::failFile(const std::string& path, int errorCode) {
    FileScript script;
    script.opens = false;
    script.errorCode = errorCode;
    // scriptFile() takes mutex_ itself, so this method must not hold it: std::mutex cannot be
    // locked twice by one thread.
    scriptFile(path, script);
}

void FakeAudio::setDefaultFile(const FileScript& script) {
    std::lock_guard lock(mutex_);
    defaultFile_ = script;
}

void FakeAudio::advance(Handle handle, QWord bytes) {
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(handle);
    // Stopped, paused and unknown handles are left alone without an error. This is a test control,
    // not a library call, so neither the call list nor the last error changes.
    if (it == channels_.end() || it->second.state != kActivePlaying) {
        return;
    }
    Channel& ch = it->second;
    const QWord length = ch.file.lengthBytes();
    ch.position = std::min(length, ch.position + bytes);
    // The position stays at the end, so a later ChannelPlay without restart finds nothing left to
    // play.
    if (ch.position >= length) {
        ch.state = kActiveStopped;
    }
}

void FakeAudio::advanceSeconds(Handle handle, double seconds) {
    // The inner block gives up the lock before advance() takes it again; holding it across that
    // call would lock the mutex twice.
    QWord bytes = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = channels_.find(handle);
        if (it == channels_.end()) {
            return;
        }
        const FileScript& f = it->second.file;
        // Seconds become whole frames first and then bytes, as in lengthBytes(). Half a second at
        // 44100 Hz stereo is 22,050 frames, or 88,200 bytes.
        bytes = static_cast<QWord>(std::llround(seconds * f.rate)) * f.channels * 2;
    }
    advance(handle, bytes);
}

std::vector<FakeAudio::Call> FakeAudio::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeAudio::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(calls_.size());
    for (const Call& c : calls_) {
        names.push_back(c.name);
    }
    return names;
}

void FakeAudio::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::optional<FakeAudio::Channel> FakeAudio::channel(Handle handle) const {
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        return std::nullopt;
    }
    // A copy, so the test can look at it without the lock, but it does not follow later changes to
    // the channel.
    return it->second;
}

std::vector<Handle> FakeAudio::openHandles() const {
    std::lock_guard lock(mutex_);
    std::vector<Handle> handles;
    // The map is ordered by handle and handles are given out in rising order, so the result lists
    // the open channels in the order they were opened.
    for (const auto& [handle, ch] : channels_) {
        handles.push_back(handle);
    }
    return handles;
}

std::optional<std::uint32_t> FakeAudio::configValue(std::uint32_t option) const {
    std::lock_guard lock(mutex_);
    const auto it = config_.find(option);
    if (it == config_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FakeAudio::initialised() const {
    std::lock_guard lock(mutex_);
    return initialised_;
}

// --- private helpers (mutex held by the caller) ---

void FakeAudio::record(std::string name, Handle handle, std::string args) {
    calls_.push_back(Call{std::move(name), handle, std::move(args)});
}

// Returns false so that a caller can set the error and leave in one statement, with "return
// fail(code)". succeed() is its counterpart and clears the error left by an earlier call.
bool FakeAudio::fail(int code) {
    tLastError = code;
    return false;
}

bool FakeAudio::succeed() {
    tLastError = kErrorOk;
    return true;
}

// A handle of the other kind counts as unknown, which is how StreamFree refuses a module and
// MusicFree a stream. The pointer is good only while the mutex is held and the channel stays in
// the map.
FakeAudio::Channel* FakeAudio::find(Handle handle, bool module) {
    const auto it = channels_.find(handle);
    if (it == channels_.end() || it->second.module != module) {
        return nullptr;
    }
    return &it->second;
}

// Shared by StreamCreateFile and MusicLoad, with the mutex already held. Returns 0 on failure and
// sets the last error either way.
Handle FakeAudio::open(std::string_view path, std::uint32_t flags, bool module) {
    // Decoding needs no output device, so such streams open without Init.
    const bool decodeOnly = (flags & kStreamDecode) != 0;
    if (!decodeOnly && !initialised_) {
        fail(kErrorInit);
        return 0;
    }
    const auto it = files_.find(path);
    const FileScript& script = it != files_.end() ? it->second : defaultFile_;
    // A script marked moduleOnly fails here for a stream but opens for a module, so the same path
    // can be tried one way and then the other.
    if (!script.opens || (script.moduleOnly && !module)) {
        fail(script.errorCode);
        return 0;
    }
    // Counts up from 1 and does not go back when a channel is freed, so a stale handle is not
    // mistaken for a newer channel. 0 is left to mean failure.
    const Handle handle = nextHandle_++;
    Channel ch;
    ch.path = std::string(path);
    ch.module = module;
    ch.flags = flags;
    ch.file = script;
    channels_.emplace(handle, std::move(ch));
    succeed();
    return handle;
}

// --- AudioLibrary ---

std::uint32_t FakeAudio::GetVersion() {
    std::lock_guard lock(mutex_);
    record("GetVersion", 0);
    return version_;
}

bool FakeAudio::SetConfig(std::uint32_t option, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    record("SetConfig", 0, std::to_string(option) + "," + std::to_string(value));
    // Just these two options are accepted. A refused one is still in the call list but leaves
    // config_ unchanged.
    if (option != kConfigBuffer && option != kConfigUpdatePeriod) {
        return fail(kErrorIllegalParam);
    }
    config_[option] = value;
    return succeed();
}

bool FakeAudio::Init(int device, std::uint32_t frequency, std::uint32_t flags, void* /*window*/) {
    std::lock_guard lock(mutex_);
    record("Init", 0,
           std::to_string(device) + "," + std::to_string(frequency) + "," + std::to_string(flags));
    // The scripted failure comes first, so it is reported even when the library is already
    // initialised.
    if (initError_ != kErrorOk) {
        return fail(initError_);
    }
    if (initialised_) {
        return fail(kErrorAlready);
    }
    initialised_ = true;
    return succeed();
}

bool FakeAudio::Free() {
    std::lock_guard lock(mutex_);
    record("Free", 0);
    if (!initialised_) {
        return fail(kErrorInit);
    }
    initialised_ = false;
    // Closes every channel, decode-only ones included, so their handles are unknown from here on.
    channels_.clear();
    return succeed();
}

int FakeAudio::ErrorGetCode() {
    // Neither locked nor recorded: the code belongs to the calling thread, and reading it does not
    // change it.
    return tLastError;
}

Handle FakeAudio::StreamCreateFile(bool inMemory, std::string_view path, QWord offset, QWord length,
                                   std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    // Opened before it is recorded, because the record holds the resulting handle; a failed open
    // appears with handle 0. Offset, length and inMemory are recorded but have no effect on what
    // opens.
    const Handle handle = open(path, flags, false);
    record("StreamCreateFile", handle,
           std::string(inMemory ? "mem," : "file,") + std::string(path) + "," +
               std::to_string(offset) + "," + std::to_string(length) + "," + std::to_string(flags));
    return handle;
}

Handle FakeAudio::MusicLoad(bool inMemory, std::string_view path, QWord offset,
                            std::uint32_t length, std::uint32_t flags, std::uint32_t frequency) {
    std::lock_guard lock(mutex_);
    const Handle handle = open(path, flags, true);
    record("MusicLoad", handle,
           std::string(inMemory ? "mem," : "file,") + std::string(path) + "," +
               std::to_string(offset) + "," + std::to_string(length) + "," + std::to_string(flags) +
               "," + std::to_string(frequency));
    return handle;
}

bool FakeAudio::StreamFree(Handle handle) {
    std::lock_guard lock(mutex_);
    // Recorded before the handle is checked, so a second free of the same handle shows up in the
    // call list.
    record("StreamFree", handle);
    if (find(handle, false) == nullptr) {
        return fail(kErrorHandle);
    }
    channels_.erase(handle);
    return succeed();
}

bool FakeAudio::MusicFree(Handle handle) {
    std::lock_guard lock(mutex_);
    record("MusicFree", handle);
    if (find(handle, true) == nullptr) {
        return fail(kErrorHandle);
    }
    channels_.erase(handle);
    return succeed();
}

bool FakeAudio::ChannelPlay(Handle handle, bool restart) {
    std::lock_guard lock(mutex_);
    record("ChannelPlay", handle, restart ? "restart" : "");
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        return fail(kErrorHandle);
    }
    Channel& ch = it->second;
    // A decode-only channel is refused whether or not the library is initialised.
    if ((ch.flags & kStreamDecode) != 0) {
        return fail(kErrorNotAvailable);
    }
    if (!initialised_) {
        return fail(kErrorInit);
    }
    if (restart) {
        ch.position = 0;
    }
    // Playing from the end without restart succeeds but leaves the channel stopped. Otherwise it
    // goes on from the current position, which is also how a paused channel resumes.
    ch.state = ch.position >= ch.file.lengthBytes() ? kActiveStopped : kActivePlaying;
    return succeed();
}

bool FakeAudio::ChannelPause(Handle handle) {
    std::lock_guard lock(mutex_);
    record("ChannelPause", handle);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        return fail(kErrorHandle);
    }
    // Only a playing channel can be paused, so pausing twice fails the second time.
    if (it->second.state != kActivePlaying) {
        return fail(kErrorNotPlaying);
    }
    it->second.state = kActivePaused;
    return succeed();
}

bool FakeAudio::ChannelStop(Handle handle) {
    std::lock_guard lock(mutex_);
    record("ChannelStop", handle);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        return fail(kErrorHandle);
    }
    // The position is kept, so playing again without restart goes on from here. Stopping a stopped
    // channel succeeds.
    it->second.state = kActiveStopped;
    return succeed();
}

std::uint32_t FakeAudio::ChannelIsActive(Handle handle) {
    std::lock_guard lock(mutex_);
    record("ChannelIsActive", handle);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        fail(kErrorHandle);
        // An unknown handle looks the same as a stopped channel; only the last error tells them
        // apart.
        return kActiveStopped;
    }
    succeed();
    return it->second.state;
}

bool FakeAudio::ChannelSetAttributes(Handle handle, int frequency, int volume, int pan) {
    std::lock_guard lock(mutex_);
    record("ChannelSetAttributes", handle,
           std::to_string(frequency) + "," + std::to_string(volume) + "," + std::to_string(pan));
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        return fail(kErrorHandle);
    }
    // -1 leaves the frequency or volume as it is. Pan uses -101 for this, since -1 is a valid pan.
    // So -1, 40, -101 changes the volume alone.
    const bool frequencyOk =
        frequency == -1 || frequency == 0 || (frequency >= 100 && frequency <= 100000);
    const bool volumeOk = volume == -1 || (volume >= 0 && volume <= 100);
    const bool panOk = pan == -101 || (pan >= -100 && pan <= 100);
    // All three are checked before any is stored, so a refused call changes nothing.
    if (!frequencyOk || !volumeOk || !panOk) {
        return fail(kErrorIllegalParam);
    }
    Channel& ch = it->second;
    if (frequency != -1) {
        ch.frequency = frequency;
    }
    if (volume != -1) {
        ch.volume = volume;
    }
    if (pan != -101) {
        ch.pan = pan;
    }
    return succeed();
}

QWord FakeAudio::ChannelGetLength(Handle handle) {
    std::lock_guard lock(mutex_);
    record("ChannelGetLength", handle);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        fail(kErrorHandle);
        // The largest QWord marks the error, since 0 is a possible length.
        return static_cast<QWord>(-1);
    }
    succeed();
    return it->second.file.lengthBytes();
}

QWord FakeAudio::ChannelGetPosition(Handle handle) {
    std::lock_guard lock(mutex_);
    record("ChannelGetPosition", handle);
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        fail(kErrorHandle);
        return static_cast<QWord>(-1);
    }
    succeed();
    return it->second.position;
}

bool FakeAudio::ChannelSetPosition(Handle handle, QWord position) {
    std::lock_guard lock(mutex_);
    record("ChannelSetPosition", handle, std::to_string(position));
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        return fail(kErrorHandle);
    }
    // The exact end is allowed. The state is not touched, so a playing channel moved there still
    // counts as playing until the next advance().
    if (position > it->second.file.lengthBytes()) {
        return fail(kErrorPosition);
    }
    it->second.position = position;
    return succeed();
}

float FakeAudio::ChannelBytes2Seconds(Handle handle, QWord position) {
    std::lock_guard lock(mutex_);
    record("ChannelBytes2Seconds", handle, std::to_string(position));
    const auto it = channels_.find(handle);
    if (it == channels_.end()) {
        fail(kErrorHandle);
        return -1.0F;
    }
    const FileScript& f = it->second.file;
    succeed();
    // The position is not checked against the length. For 48000 Hz mono, 96,000 bytes divided by 2
    // × 1 × 48000 gives 1 second.
    return static_cast<float>(static_cast<double>(position) / (2.0 * f.channels * f.rate));
}

float FakeAudio::FX_BPM_DecodeGet(Handle handle, float startSeconds, float endSeconds,
                                  std::uint32_t minMaxBpm, std::uint32_t flags,
                                  BpmProgressProc progress) {
    float result = 0.0f;
    {
        std::lock_guard lock(mutex_);
        record("FX_BPM_DecodeGet", handle,
               std::to_string(startSeconds) + "," + std::to_string(endSeconds) + "," +
                   std::to_string(minMaxBpm) + "," + std::to_string(flags));
        const auto it = channels_.find(handle);
        if (it == channels_.end()) {
            fail(kErrorHandle);
            return 0.0f;
        }
        BpmDetection& detection = bpmDetections_[handle];
        // Stored before the range is checked, so even a call that measures nothing leaves a
        // detection to free. A repeated call replaces the earlier one. The flags are kept for
        // FX_BPM_Free.
        detection = {flags, {}};
        const double length = it->second.file.seconds;
        // Written with a negation so that a NaN limit is refused too. An end past the length is
        // accepted. A refused range gives 0 BPM with no error set.
        if (!(endSeconds > startSeconds) || startSeconds < 0.0f || startSeconds >= length) {
            succeed();
            return 0.0f;
        }
        const FileScript& file = it->second.file;
        // Copied out under the lock, since the progress callback may free the channel before the
        // result is returned.
        result = file.bpm;
        detection.detail = {file.bpm, file.bpmConfidence, file.bpmAlternative};
        succeed();
    }
    if (progress) { // outside the lock: the callback may call back into the library
        for (const float percent : {0.0f, 50.0f, 100.0f}) {
            progress(handle, percent);
        }
    }
    return result;
}

bool FakeAudio::FX_BPM_GetDetail(Handle handle, BpmDetail& detail) {
    std::lock_guard lock(mutex_);
    record("FX_BPM_GetDetail", handle);
    // Needs an earlier FX_BPM_DecodeGet on the handle. On failure the caller's detail is left as
    // it was.
    const auto it = bpmDetections_.find(handle);
    if (it == bpmDetections_.end()) {
        return fail(kErrorHandle);
    }
    detail = it->second.detail;
    return succeed();
}

bool FakeAudio::FX_BPM_Free(Handle handle) {
    std::lock_guard lock(mutex_);
    record("FX_BPM_Free", handle);
    const auto it = bpmDetections_.find(handle);
    if (it == bpmDetections_.end()) {
        return fail(kErrorHandle);
    }
    // Read before the erase, which makes the iterator invalid.
    const bool freeSource = (it->second.flags & kFxFreeSource) != 0;
    bpmDetections_.erase(it);
    // With this flag the channel goes too, with no StreamFree in the call list, and freeing it
    // again would fail. Without the flag the caller still has to free the channel.
    if (freeSource) {
        channels_.erase(handle);
    }
    return succeed();
}

} // namespace cadmira::audio
