// window_undo: takes back every run of saves in the user's history from the main window,
// as a user would: Edit > Undo while it is enabled, each time answering the box that says
// what it did. Prints each entry's text and box, and how many undos it took. Used by
// undo_trials.py (the history is the one $XDG_STATE_HOME names).
//
//   window_undo [--most N]

#include "app/main_window.h"
#include "audio/audio_engine.h"
#include "platform/message_box.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int most = 100;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--most")
            most = std::atoi(argv[++i]);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    int boxes = 0;
    QString lastBox;
    cadmira::platform::ScopedMessageBoxHandler answer(
        [&](const cadmira::platform::MessageBoxRequest& request) {
            ++boxes;
            lastBox = request.caption + QStringLiteral(": ") + request.text;
            return QMessageBox::Ok;
        });
    cadmira::audio::AudioEngine audio;
    cadmira::app::TForm1 form(audio);
    form.show();
    auto* undo = form.findChild<QAction*>(QStringLiteral("actUndoSaveBPM"));
    if (undo == nullptr) {
        std::fprintf(stderr, "window_undo: no Undo action\n");
        return 2;
    }
    int undos = 0;
    QElapsedTimer clock;
    clock.start();
    for (; undos < most; ++undos) {
        // The entry shows what it takes back once the history has been read.
        if (!QTest::qWaitFor([&] { return undo->isEnabled(); }, 5000))
            break;
        std::printf("entry: %s\n", undo->text().toUtf8().constData());
        const int before = boxes;
        undo->trigger();
        if (!QTest::qWaitFor([&] { return boxes > before; }, 600000)) {
            std::fprintf(stderr, "window_undo: no box after the undo\n");
            return 1;
        }
        std::printf("box: %s\n", lastBox.toUtf8().replace('\n', " / ").constData());
        std::fflush(stdout);
    }
    std::printf("undos: %d in %.1f s; entry at the end: \"%s\" (%s)\n", undos,
                clock.elapsed() / 1000.0, undo->text().toUtf8().constData(),
                undo->isEnabled() ? "enabled" : "disabled");
    return 0;
}
