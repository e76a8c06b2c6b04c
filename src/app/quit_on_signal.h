#pragma once
// Ctrl+C in the terminal that started the window, or SIGTERM (a desktop logout, kill),
// closes the window as its close box does: open dialogs and job boxes are dismissed,
// the running job stops after the files in hand, the settings are saved. The program
// then ends with the signal's usual status (platform::RaiseCaughtQuitSignal after the
// event loop). A second signal ends the program at once.

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace cadmira::app {

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    // `window` outlives this object.
    explicit QuitOnSignal(QWidget& window, QObject* parent = nullptr);

private:
    void signalled();

    QWidget& window_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace cadmira::app
