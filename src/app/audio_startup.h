#pragma once
// Bringing up the audio layer when the main window is created, and the one message box
// the program shows for an audio failure.

#include "audio/audio_library.h"

#include <QString>

class QWidget;

namespace cadmira::app {

inline constexpr std::uint32_t kOutputFrequency = 44100;
inline constexpr std::uint32_t kUpdatePeriodMs = 20;
inline constexpr std::uint32_t kBufferMs = 60;

// The text of the box "Error": the message, "\r\n" twice (a blank line), then
// "BASS error Code: " and the code.
QString BassErrorText(const QString& message, int errorCode);

// The box "Error" owned by `owner`: the message, "\r\n" twice (a blank line), then
// "BASS error Code: " and the audio layer's last error code at this moment.
void ShowBassError(QWidget* owner, audio::AudioLibrary& audio, const QString& message);
// The same box with a code taken earlier (a job takes it on its own thread, right after
// the call that failed).
void ShowBassError(QWidget* owner, const QString& message, int errorCode);

struct AudioStartup {
    bool endProgram = false; // the audio layer is of another version
    bool deviceOpen = true;  // sound can be played
    int deviceError = 0;     // the audio layer's code when the device could not be opened
};

// Checks the version word, sets the update period and the buffer, and opens the default
// output device at 44100 Hz. A version mismatch shows its box and ends the program. A
// device that cannot be opened shows no box and ends nothing: measuring and saving need
// no sound, so only playing is off (the window says why).
AudioStartup StartAudio(QWidget* owner, audio::AudioLibrary& audio);

// Panel 3's text and tool tip while there is no sound device.
QString NoDeviceStatusText();
QString NoDeviceToolTip(int errorCode);

} // namespace cadmira::app
