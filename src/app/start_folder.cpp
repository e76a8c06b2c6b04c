/*
 * Picks the folder to start in by trying the candidates in order, and words the message for an
 * asked-for path that was turned down.
 */
#include "app/start_folder.h"

#include "platform/directory_listing.h"

#include <QDir>

namespace cadmira::app {

namespace {
bool IsFolder(const QString& path) {
    return !path.isEmpty() && platform::ReadFileAttributes(path).isDirectory;
}
} // namespace

StartFolder ChooseStartFolder(const QString& asked, const QString& last, const QString& music,
                              const QString& home) {
    StartFolder start;
    if (IsFolder(asked)) {
        start.folder = asked;
        return start;
    }
    // Stays empty when nothing was asked for, so a non-empty value marks a real refusal.
    start.refused = asked;
    for (const QString& candidate : {last, music})
        if (IsFolder(candidate)) {
            start.folder = candidate;
            return start;
        }
    // The last resort, taken without a check.
    start.folder = home;
    return start;
}

QString RefusedFolderText(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    return platform::ReadFileAttributes(path).exists
               ? QStringLiteral("Not a folder: %1").arg(shown)
               : QStringLiteral("No such folder: %1").arg(shown);
}

} // namespace cadmira::app
