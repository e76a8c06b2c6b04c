// The cadmira program: the main window over the real audio layer.

#include "app/main_window.h"
#include "app/quit_on_signal.h"
#include "audio/audio_engine.h"
#include "platform/quit_signals.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvantis"));
    QApplication::setApplicationName(QStringLiteral("Cadmira"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvantis Cadmira"));

    int status = 0;
    {
        cadmira::audio::AudioEngine audio;
        cadmira::app::TForm1 form(audio);
        const cadmira::app::QuitOnSignal quitOnSignal(form);
        if (!form.EndRequested())
            form.show();
        status = QApplication::exec();
    }
    // Ended by Ctrl+C or SIGTERM: the window closed cleanly; end with the usual status.
    cadmira::platform::RaiseCaughtQuitSignal();
    return status;
}
