#pragma once
// What detect and scan set up to run the window's jobs on the main thread: the Qt core
// application the worker's hand-off needs, and the audio layer they measure with.

namespace cadmira::audio {
class AudioLibrary;
}

namespace cadmira::cli {

// Makes sure a Qt core application exists for the jobs' worker hand-off.
void EnsureCoreApplication();

// The audio layer the commands measure with, opened for decoding only.
audio::AudioLibrary& CommandAudio();

} // namespace cadmira::cli
