#pragma once
// The fake audio layer, optionally slowed down so that a test can act while a job runs.

#include "fakes/fake_audio.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace cadmira::audio {

class SlowAudio : public FakeAudio {
public:
    // How long each file takes to open, in milliseconds; 0 for no delay.
    std::atomic<int> delayMs{0};

    Handle StreamCreateFile(bool inMemory, std::string_view path, QWord offset, QWord length,
                            std::uint32_t flags) override {
        if (const int ms = delayMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return FakeAudio::StreamCreateFile(inMemory, path, offset, length, flags);
    }
};

} // namespace cadmira::audio
