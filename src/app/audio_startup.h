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

// Checks the version word, sets the update period and the buffer, and opens the default
// output device at 44100 Hz, reporting each failure in its message box. Returns false
// when the program should end: a version mismatch or a device that could not be opened
// (a mismatch still goes on to try the device, so both boxes can show).
bool StartAudio(QWidget* owner, audio::AudioLibrary& audio);

} // namespace cadmira::app
