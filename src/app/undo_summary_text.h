#pragma once
// What the window says once "Undo last Save BPM" has run.

#include "jobs/undo_saves.h"

#include <QString>

namespace cadmira::app {

QString UndoSummaryText(const jobs::UndoRunSummary& summary);

} // namespace cadmira::app
