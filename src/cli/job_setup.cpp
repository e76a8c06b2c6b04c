#include "cli/job_setup.h"

#include "audio/audio_engine.h"

#include <QCoreApplication>

namespace cadmira::cli {

void EnsureCoreApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "cadmira-cli";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

audio::AudioLibrary& CommandAudio() {
    // Decode-only streams need no output device, so the engine is never initialised.
    static audio::AudioEngine engine;
    return engine;
}

} // namespace cadmira::cli
