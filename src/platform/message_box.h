#pragma once
// Every modal message box of the program goes through ShowMessageBox: the main window's
// start-up errors, the jobs' messages (handed to the UI thread first) and the dialogs'.
// Tests install a handler that records the request and answers it, so no box ever waits
// for a click under test.
//
// Call it on the UI thread only.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace cadmira::platform {

struct MessageBoxRequest {
    QWidget* owner = nullptr; // the box is centred on and modal to this window (may be null)
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // When set, the box shows a check box with `checkBoxText` and writes its state here
    // when it closes (a handler answering for the user may set it too).
    bool* checkBoxChecked = nullptr;
    QString checkBoxText{};
};

// Shows the box modally and returns the button the user pressed (Escape or the close
// box give the escape button Qt picks: Cancel, No or the only button).
QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request);

using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

// While one of these lives, ShowMessageBox hands every request to `handler` instead of
// showing a box. Nested scopes restore the previous handler.
class ScopedMessageBoxHandler {
public:
    explicit ScopedMessageBoxHandler(MessageBoxHandler handler);
    ~ScopedMessageBoxHandler();
    ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
    ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

private:
    MessageBoxHandler previous_;
};

} // namespace cadmira::platform
