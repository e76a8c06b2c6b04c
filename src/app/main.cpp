// The cadmira program: the main window over the real audio layer.

#include "app/main_window.h"
#include "audio/audio_engine.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvantis"));
    QApplication::setApplicationName(QStringLiteral("Cadmira"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvantis Cadmira"));

    cadmira::audio::AudioEngine audio;
    cadmira::app::TForm1 form(audio);
    if (!form.EndRequested())
        form.show();
    return QApplication::exec();
}
