#include "app/audio_startup.h"

#include "platform/message_box.h"

namespace cadmira::app {

void ShowBassError(QWidget* owner, audio::AudioLibrary& audio, const QString& message) {
    platform::MessageBoxRequest request;
    request.owner = owner;
    request.icon = QMessageBox::Warning;
    request.caption = QStringLiteral("Error");
    // Qt lays out "\n" as the line break; a "\r" would show as a stray glyph.
    request.text =
        message + QStringLiteral("\n\nBASS error Code: ") + QString::number(audio.ErrorGetCode());
    request.buttons = QMessageBox::Ok;
    platform::ShowMessageBox(request);
}

bool StartAudio(QWidget* owner, audio::AudioLibrary& audio) {
    bool goOn = true;
    if ((audio.GetVersion() >> 16) != audio::kApiVersion) {
        platform::MessageBoxRequest request;
        request.owner = owner;
        request.icon = QMessageBox::Critical;
        request.caption = QStringLiteral("Incorrect BASS.DLL");
        request.text = QStringLiteral("An incorrect version of BASS.DLL was loaded");
        request.buttons = QMessageBox::Ok;
        platform::ShowMessageBox(request);
        goOn = false;
    }
    audio.SetConfig(audio::kConfigUpdatePeriod, kUpdatePeriodMs);
    audio.SetConfig(audio::kConfigBuffer, kBufferMs);
    if (!audio.Init(-1, kOutputFrequency, 0, owner)) {
        ShowBassError(owner, audio, QStringLiteral("Can't initialize device"));
        goOn = false;
    }
    return goOn;
}

} // namespace cadmira::app
