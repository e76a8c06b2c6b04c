/*
 * Lists folders and reads file facts through POSIX calls, converting names between raw bytes and
 * QString on the way. DecodeFileName and EncodeFileName are a pair: what the first escapes the
 * second turns back, so a listed name can be handed back to the system unchanged. The functions
 * that take a path encode it this way before the system call.
 */
#include "platform/directory_listing.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::platform {

namespace {

// unique_ptr does not call this for a null pointer, so a failed opendir() needs no special case.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 if there is none.
std::size_t ValidSequenceLength(std::string_view bytes) {
    // `bytes` must not be empty; the loop in DecodeFileName sees to that.
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0; // no overlong forms
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not valid, and the bytes read below must exist.
    if (bytes.size() < length)
        return 0;
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b1 < low || b1 > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(static_cast<unsigned char>(bytes[i])))
            return 0;
    return length;
}

// Added to a byte 0x80..0xFF this gives U+DC80..U+DCFF. Lower bytes are valid by themselves and
// are never escaped.
constexpr char16_t kEscapeBase = 0xDC00;

} // namespace

QString DecodeFileName(std::string_view bytes) {
    QString result;
    result.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t runStart = 0, i = 0;
    // Converts the valid bytes from `runStart` up to `i`, so it has to be called before `i` steps
    // over a bad byte.
    auto flushRun = [&] {
        if (i > runStart)
            result +=
                QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(i - runStart));
    };
    while (i < bytes.size()) {
        const std::size_t length = ValidSequenceLength(bytes.substr(i));
        if (length > 0) {
            i += length;
            continue;
        }
        // Only one byte is escaped before checking resumes: E2 82 41 becomes U+DCE2, U+DC82 and
        // "A".
        flushRun();
        result += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
        ++i;
        runStart = i;
    }
    flushRun();
    return result;
}

QByteArray EncodeFileName(const QString& name) {
    QByteArray result;
    result.reserve(name.size());
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            result += QStringView(name).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // U+DCFF, for example, goes back to the byte FF.
        const bool escapedByte = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
        // A lone low surrogate is an escaped byte; one after a high surrogate is half
        // of a real character.
        if (escapedByte && (i == 0 || !name[i - 1].isHighSurrogate())) {
            flushRun(i);
            result += static_cast<char>(unit - kEscapeBase);
            runStart = i + 1;
        }
    }
    flushRun(name.size());
    return result;
}

std::optional<std::vector<DirectoryEntry>> ListDirectory(const QString& folder) {
    if (folder.isEmpty())
        return std::nullopt;
    const QByteArray encodedFolder = EncodeFileName(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(encodedFolder.constData()));
    if (!dir)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        DirectoryEntry listed;
        listed.name = DecodeFileName(name);
        // The entry type usually saves a stat() call. Links and unknown types need one; it follows
        // links, so a link to a folder counts as a folder and a broken link does not.
        if (entry->d_type == DT_DIR) {
            listed.isDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            // Built from the raw bytes of the entry, with no need to encode the decoded name
            // again.
            const QByteArray path = encodedFolder + '/' + QByteArray(name.data(), name.size());
            listed.isDirectory = stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(listed));
    }
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        // "a.mp3" and "A.mp3" tie here, and the exact comparison then puts "A.mp3" first.
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return entries;
}

QString JoinPath(const QString& folder, const QString& name) {
    // Keeps the root folder right: "/" and "x" give "/x", not "//x".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Without a separator lastIndexOf() gives -1, so the whole path is returned; a path ending in "/"
// gives an empty name.
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

FileAttributes ReadFileAttributes(const QString& path) {
    FileAttributes attributes;
    const QByteArray encoded = EncodeFileName(path);
    struct stat info {};
    // On failure all the flags stay false, not just `exists`.
    if (stat(encoded.constData(), &info) != 0)
        return attributes;
    attributes.exists = true;
    attributes.isDirectory = S_ISDIR(info.st_mode);
    // Both tests are needed: root may write a file without the owner's write bit, and a read-only
    // mount refuses one that has it.
    attributes.readOnly = (info.st_mode & S_IWUSR) == 0 || access(encoded.constData(), W_OK) != 0;
    attributes.hidden = FileNamePart(path).startsWith(QLatin1Char('.'));
    return attributes;
}

std::optional<FileSystemId> ReadFileSystemId(const QString& path) {
    struct stat info {};
    // stat() follows links, so a link and its target give the same id.
    if (stat(EncodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileSystemId{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace cadmira::platform
