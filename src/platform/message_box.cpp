/*
 * Shows a modal message box, or passes the request to the installed handler instead. The handler
 * is one shared slot that ScopedMessageBoxHandler swaps and later puts back, so scopes must end in
 * the reverse order of their start.
 */
#include "platform/message_box.h"

#include <QCheckBox>
#include <utility>

namespace cadmira::platform {

namespace {

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

QMessageBox::StandardButton ShowModal(const MessageBoxRequest& request) {
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.owner);
    // Without an owner there is no window to be modal to, so the box blocks the whole application.
    if (request.owner == nullptr)
        box.setWindowModality(Qt::ApplicationModal);
    if (request.checkBoxChecked != nullptr) {
        auto* check = new QCheckBox(request.checkBoxText, &box);
        check->setObjectName(QStringLiteral("chkMessageBox"));
        check->setChecked(*request.checkBoxChecked);
        box.setCheckBox(check);
    }
    const int result = box.exec();
    // Written back whichever button closed the box.
    if (request.checkBoxChecked != nullptr && box.checkBox() != nullptr)
        *request.checkBoxChecked = box.checkBox()->isChecked();
    // Closed without any button being clicked or chosen as the escape button.
    if (box.clickedButton() == nullptr)
        return QMessageBox::NoButton;
    return static_cast<QMessageBox::StandardButton>(result);
}

} // namespace

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request) {
    if (const MessageBoxHandler& handler = CurrentHandler())
        return handler(request);
    return ShowModal(request);
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler)
    : previous_(std::exchange(CurrentHandler(), std::move(handler))) {}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() {
    CurrentHandler() = std::move(previous_);
}

} // namespace cadmira::platform
