#include "app/quit_on_signal.h"

#include "platform/quit_signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <unistd.h>

namespace cadmira::app {

QuitOnSignal::QuitOnSignal(QWidget& window, QObject* parent) : QObject(parent), window_(window) {
    const int signalPipe = platform::InstallQuitSignalHandlers();
    if (signalPipe < 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::signalled);
}

void QuitOnSignal::signalled() {
    char byte = 0;
    while (::read(static_cast<int>(notifier_->socket()), &byte, 1) > 0) {
    }
    notifier_->setEnabled(false); // a second signal takes its default action
    // Dialogs and boxes first: a job waiting for its box goes on to see the stop.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &window_ && widget->isVisible() && widget->isModal())
            widget->close();
    window_.close();
}

} // namespace cadmira::app
