#pragma once
// The window's shortcuts work wherever the focus is in it, text boxes included: a text
// box takes a key for its own editing (Ctrl+U, Ctrl+A, Ctrl+V in a line edit) before
// the window's shortcuts see it, so the keys the window's commands use are held back
// from it.

class QWidget;

namespace cadmira::app {

// While `editor` (or, for an editable combo box, its text box) has the focus, a key that
// is the shortcut of one of `window`'s enabled actions runs that action instead of
// editing. The paste key is the one exception: it pastes.
void GiveWindowShortcutsPriority(QWidget& editor, QWidget& window);

} // namespace cadmira::app
