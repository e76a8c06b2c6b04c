// Writes pictures of the settings dialog and the about box for the documentation:
//     dialogs_screenshots OUTPUT_DIR
// (run under a display server, e.g. xvfb-run, for the desktop's own rendering).
#include "app/main_actions.h"
#include "dialogs/about_box.h"
#include "dialogs/settings_dialog.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

namespace {
bool Save(QWidget& widget, const QDir& folder, const char* name) {
    widget.show();
    QApplication::processEvents();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "%s: could not write the picture\n", qPrintable(path));
        return false;
    }
    widget.hide();
    return true;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    cadmira::app::LoadIconResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/cadmira.svg")));
    cadmira::Options options;
    options.MinBpm = 70; // a range one octave wide, as a user picks it
    options.MaxBpm = 140;
    cadmira::dialogs::TfrmSettings settings(options);
    cadmira::dialogs::TAboutForm about;
    const bool ok =
        Save(settings, folder, "settings-dialog.png") && Save(about, folder, "about-box.png");
    return ok ? 0 : 1;
}
