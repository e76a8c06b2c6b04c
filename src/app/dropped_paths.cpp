/*
 * Turns dropped URLs into one folder or a list of MP3 files. CanOpen only looks for a local path
 * and never touches the disk, so it can accept a drop for which PathsToOpen, which reads
 * attributes and folders, then returns nullopt.
 */
#include "app/dropped_paths.h"

#include "jobs/mp3_files.h"
#include "platform/directory_listing.h"

namespace cadmira::app {

namespace {

// The URL's local path with its bytes as they were: a name that is not UTF-8 comes
// percent-encoded, and is decoded here byte for byte.
QString LocalPath(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is pure ASCII, so toLatin1 loses nothing; %E9 then becomes the single
    // byte E9 instead of passing through UTF-8.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return platform::DecodeFileName(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

bool CanOpen(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (!LocalPath(url).isEmpty())
            return true;
    return false;
}

std::optional<DroppedPaths> PathsToOpen(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (const QString path = LocalPath(url); !path.isEmpty())
            paths.push_back(path);
    if (paths.isEmpty())
        return std::nullopt;
    DroppedPaths dropped;
    // Holds only for a single local path; the same folder dropped with a second item is expanded
    // into its files below.
    if (paths.size() == 1 && platform::ReadFileAttributes(paths.front()).isDirectory) {
        dropped.folder = paths.front();
        return dropped;
    }
    for (const QString& path : paths) {
        const platform::FileAttributes attributes = platform::ReadFileAttributes(path);
        if (attributes.isDirectory) {
            // A folder that gives no list adds nothing, and the other paths still count.
            if (const auto files = jobs::Mp3PathsIn(path))
                for (const QString& file : *files)
                    dropped.files.push_back(file);
        } else if (attributes.exists && jobs::IsMp3Name(platform::FileNamePart(path)) &&
                   !jobs::IsAppleDoubleFile(path)) {
            dropped.files.push_back(path);
        }
    }
    if (dropped.files.isEmpty())
        return std::nullopt;
    return dropped;
}

} // namespace cadmira::app
