#pragma once
// The folder the window opens at start: the one named on the command line, else the
// one whose files were listed last, else the user's music folder, else home.

#include <QString>

namespace cadmira::app {

struct StartFolder {
    QString folder;  // the folder to open
    QString refused; // the folder asked for on the command line, when it is not one
};

// Each candidate counts only when it is an existing folder; empty ones are skipped.
StartFolder ChooseStartFolder(const QString& asked, const QString& last, const QString& music,
                              const QString& home);

// "No such folder: PATH" or "Not a folder: PATH", for the status bar.
QString RefusedFolderText(const QString& path);

} // namespace cadmira::app
