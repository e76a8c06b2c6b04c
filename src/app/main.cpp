// The cadmira program: the main window over the real audio layer.

#include "app/main_window.h"
#include "app/quit_on_signal.h"
#include "audio/audio_engine.h"
#include "cadmira_version.h"
#include "platform/directory_listing.h"
#include "platform/quit_signals.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace {

// --version and --help are answered before the application object exists, so they work
// without a display and never open a window. Every other argument is left to Qt.
std::optional<int> AnswerInfoOption(std::span<char* const> arguments) {
    for (const char* argument : arguments.subspan(1)) {
        const std::string_view option(argument);
        if (option == "--version") {
            std::printf("cadmira %s\n", cadmira::kFullVersion);
            return 0;
        }
        if (option == "--help" || option == "-h") {
            std::printf("Usage: cadmira [--version] [--help] [Qt options] [FOLDER]\n"
                        "Measures the tempo of the MP3 files in a folder and writes it into "
                        "their ID3v2 tags.\n"
                        "See cadmira(1); cadmira-cli(1) does the same without a window.\n");
            return 0;
        }
    }
    return std::nullopt;
}

// The folder named on the command line: the first argument Qt left that is not an
// option, with its bytes as they were (a name need not be UTF-8).
QString FolderArgument(std::span<char* const> arguments) {
    bool optionsOver = false;
    for (const char* argument : arguments.subspan(1)) {
        const std::string_view text(argument);
        if (!optionsOver && text == "--") {
            optionsOver = true;
            continue;
        }
        if (!optionsOver && text.starts_with('-'))
            continue;
        return cadmira::platform::DecodeFileName(text);
    }
    return {};
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto status = AnswerInfoOption(std::span(argv, static_cast<std::size_t>(argc))))
        return *status;

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvantis"));
    QApplication::setApplicationName(QStringLiteral("Cadmira"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvantis Cadmira"));
    QApplication::setApplicationVersion(QString::fromLatin1(cadmira::kFullVersion));
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.orvantis.cadmira"));

    int status = 0;
    {
        cadmira::audio::AudioEngine audio;
        cadmira::app::TForm1 form(audio);
        const cadmira::app::QuitOnSignal quitOnSignal(form);
        if (!form.endRequested()) {
            // QApplication has taken its own options out of argv by now.
            form.openStartFolder(FolderArgument(std::span(argv, static_cast<std::size_t>(argc))));
            form.show();
        }
        status = QApplication::exec();
    }
    // Ended by Ctrl+C or SIGTERM: the window closed cleanly; end with the usual status.
    cadmira::platform::RaiseCaughtQuitSignal();
    return status;
}
