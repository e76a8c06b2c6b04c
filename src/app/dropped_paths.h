#pragma once
// What a drop onto the window asks to open: one folder alone opens that folder, as
// picking it in the tree does; anything else (files, several folders) lists the MP3
// files dropped and those of the folders dropped, in the order they were dropped.
// Paths keep the file-name bytes of the dropped URLs.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace cadmira::app {

struct DroppedPaths {
    QString folder;    // the one folder dropped, or empty
    QStringList files; // otherwise: the files to list
};

// True when the URLs name at least one local file or folder.
bool CanOpen(const QList<QUrl>& urls);

// nullopt when nothing dropped can be opened.
std::optional<DroppedPaths> PathsToOpen(const QList<QUrl>& urls);

} // namespace cadmira::app
