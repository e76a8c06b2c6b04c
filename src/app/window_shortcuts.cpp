#include "app/window_shortcuts.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace cadmira::app {

namespace {

// Takes the keys of the window's commands from a text box: the box is told it may have
// them (so the shortcut machinery, which would not always ask it, leaves them alone),
// and when one arrives it runs the command instead of editing.
class ShortcutPriority : public QObject {
public:
    ShortcutPriority(QWidget& window, QObject* parent) : QObject(parent), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto& key = *static_cast<QKeyEvent*>(event);
        // Pasting a path is what a path box is for; the window's Ctrl+V (Invert) stays
        // everywhere else.
        if (key.matches(QKeySequence::Paste))
            return QObject::eventFilter(watched, event);
        QAction* action = CommandFor(key);
        if (action == nullptr)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        action->trigger();
        return true;
    }

private:
    QAction* CommandFor(const QKeyEvent& key) const {
        const QKeySequence pressed(key.keyCombination());
        for (QAction* action : window_.actions())
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                return action;
        return nullptr;
    }

    QWidget& window_;
};

} // namespace

void GiveWindowShortcutsPriority(QWidget& editor, QWidget& window) {
    auto* filter = new ShortcutPriority(window, &editor);
    editor.installEventFilter(filter);
    // An editable combo box holds the focus and hands the keys to its text box.
    if (auto* combo = qobject_cast<QComboBox*>(&editor); combo != nullptr && combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

} // namespace cadmira::app
