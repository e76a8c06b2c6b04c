/*
 * Checks and opens the audio library for the main window and words its failures. A wrong version
 * or a missing device comes back as fields of AudioStartup, so the caller decides what to do next.
 * Both ShowBassError overloads end in the same warning box, whose text BassErrorText builds.
 */
#include "app/audio_startup.h"

#include "platform/message_box.h"

namespace cadmira::app {

void ShowBassError(QWidget* owner, audio::AudioLibrary& audio, const QString& message) {
    ShowBassError(owner, message, audio.ErrorGetCode());
}

QString BassErrorText(const QString& message, int errorCode) {
    // "\r\n" twice: a blank line between the message and the code (the box lays out a
    // CR LF pair as one line break).
    return message + QStringLiteral("\r\n\r\nBASS error Code: ") + QString::number(errorCode);
}

void ShowBassError(QWidget* owner, const QString& message, int errorCode) {
    platform::MessageBoxRequest request;
    request.owner = owner;
    request.icon = QMessageBox::Warning;
    request.caption = QStringLiteral("Error");
    request.text = BassErrorText(message, errorCode);
    request.buttons = QMessageBox::Ok;
    platform::ShowMessageBox(request);
}

AudioStartup StartAudio(QWidget* owner, audio::AudioLibrary& audio) {
    AudioStartup startup;
    // The upper 16 bits of the version word hold the API version: 0x02041100 gives 0x0204.
    if ((audio.GetVersion() >> 16) != audio::kApiVersion) {
        platform::MessageBoxRequest request;
        request.owner = owner;
        request.icon = QMessageBox::Critical;
        request.caption = QStringLiteral("Incorrect BASS.DLL");
        request.text = QStringLiteral("An incorrect version of BASS.DLL was loaded");
        request.buttons = QMessageBox::Ok;
        platform::ShowMessageBox(request);
        // Only a flag for the caller; the steps below still run.
        startup.endProgram = true;
    }
    // The buffer spans three update periods, 60 ms against 20 ms.
    audio.SetConfig(audio::kConfigUpdatePeriod, kUpdatePeriodMs);
    audio.SetConfig(audio::kConfigBuffer, kBufferMs);
    if (!audio.Init(-1, kOutputFrequency, 0, owner)) {
        startup.deviceOpen = false;
        // Taken straight after the failed call, since a later library call can replace the code.
        startup.deviceError = audio.ErrorGetCode();
    }
    return startup;
}

QString NoDeviceStatusText() {
    return QStringLiteral(" No sound device: playing is off");
}

QString NoDeviceToolTip(int errorCode) {
    return QStringLiteral("Can't initialize device\nBASS error Code: %1\n"
                          "Measuring and saving work without one.")
        .arg(errorCode);
}

} // namespace cadmira::app
