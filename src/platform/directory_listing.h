#pragma once
// Folder listings and file names for the jobs.
//
// A listing returns every entry of a folder, hidden ones included, sorted by name
// without regard to case (ties by exact name), so rows come out in a stable order.
//
// File names are bytes on Linux and need not be valid UTF-8. The list shows wide
// text, so names are decoded as UTF-8 with each byte that is not part of a valid
// sequence kept as the lone surrogate U+DC80..U+DCFF; encoding turns those back
// into the same bytes. Valid names give exactly what QFile::decodeName/encodeName
// give on a UTF-8 system, and no name is lost on the way to the libraries.

#include <QByteArray>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cadmira::platform {

struct DirectoryEntry {
    QString name;             // the entry's name, no folder
    bool isDirectory = false; // a folder, or a link to one
};

// The entries of `folder`, "." and ".." left out. nullopt when the folder cannot be
// listed (missing, not a folder, no permission) or `folder` is empty.
std::optional<std::vector<DirectoryEntry>> ListDirectory(const QString& folder);

// `folder` and `name` joined by one separator.
QString JoinPath(const QString& folder, const QString& name);

// The file name part of a path: the text after the last separator.
QString FileNamePart(const QString& path);

QString DecodeFileName(std::string_view bytes);
QByteArray EncodeFileName(const QString& name);

struct FileAttributes {
    bool exists = false;
    bool isDirectory = false;
    bool readOnly = false; // the owner has no write bit, or we may not write it
    bool hidden = false;   // the name starts with "."
};

FileAttributes ReadFileAttributes(const QString& path);

// What tells one file or folder from another however it is reached (through a link,
// under another name): the device and the node it is stored at.
struct FileSystemId {
    std::uint64_t device = 0;
    std::uint64_t node = 0;

    auto operator<=>(const FileSystemId&) const = default;
};

// nullopt when `path` does not exist or cannot be reached.
std::optional<FileSystemId> ReadFileSystemId(const QString& path);

} // namespace cadmira::platform
