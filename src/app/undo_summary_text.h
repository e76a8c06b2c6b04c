#pragma once
// What the window says of undo: the Edit menu's entry, naming what it will take back
// ("Undo Save BPM: 1,253 files, 10:42"), and the box once it has run.

#include "history/undo_newest.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace cadmira::app {

// The entry when nothing is left to undo (it is disabled then).
QString UndoNothingText();
// The entry for the next undo: the action, its files left and when it ran, in the
// user's locale (the time alone for today, the date too for an earlier day).
QString UndoMenuText(const history::NextUndo& next, const QLocale& locale, const QDateTime& now);
// The entry while an undo runs.
QString UndoProgressText(const history::NextUndo& next, int done, int total,
                         const QLocale& locale);

// The box's caption and text once an undo has run.
QString UndoSummaryCaption(const history::UndoSummary& summary);
QString UndoSummaryText(const history::UndoSummary& summary, const QLocale& locale);

} // namespace cadmira::app
