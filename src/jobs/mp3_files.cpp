#include "jobs/mp3_files.h"

#include "id3v2/save/unique_fd.h"
#include "platform/directory_listing.h"

#include <array>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace cadmira::jobs {

namespace {

// Adds the MP3 files among `entries` of `folder` to `files`, the AppleDouble ones to
// `appleDouble`, and the subfolders to `subfolders` when it is given.
void TakeEntries(const QString& folder, const std::vector<platform::DirectoryEntry>& entries,
                 std::vector<QString>& files, std::vector<QString>* appleDouble,
                 std::vector<QString>* subfolders) {
    for (const platform::DirectoryEntry& entry : entries) {
        const QString path = platform::JoinPath(folder, entry.name);
        if (entry.isDirectory) {
            if (subfolders != nullptr)
                subfolders->push_back(path);
            else if (IsMp3Name(entry.name))
                files.push_back(path); // a single folder's scan lists what it names
        } else if (IsMp3Name(entry.name)) {
            if (!IsAppleDoubleFile(path))
                files.push_back(path);
            else if (appleDouble != nullptr)
                appleDouble->push_back(path);
        }
    }
}

void Collect(const QString& folder, std::set<platform::FileSystemId>& seen, Mp3Tree& tree) {
    const auto id = platform::ReadFileSystemId(folder);
    if (id && !seen.insert(*id).second)
        return; // a link back up the tree, or to a folder listed already
    const auto entries = platform::ListDirectory(folder);
    if (!entries) {
        tree.failed.push_back(folder);
        return;
    }
    std::vector<QString> subfolders;
    TakeEntries(folder, *entries, tree.files, &tree.appleDouble, &subfolders);
    for (const QString& subfolder : subfolders)
        Collect(subfolder, seen, tree);
}

} // namespace

bool IsMp3Name(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot != 4)
        return false;
    // Only ASCII letters are folded, so no locale's case rules can make another
    // name match.
    static constexpr char16_t kExtension[] = u".mp3";
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t unit = name[dot + i].unicode();
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit != kExtension[i])
            return false;
    }
    return true;
}

bool IsAppleDoubleFile(const QString& path) {
    if (!platform::FileNamePart(path).startsWith(QLatin1String("._")))
        return false;
    // Not blocking: a name may lead to a pipe or a device.
    const id3v2::UniqueFd file(::open(platform::EncodeFileName(path).constData(),
                                      O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid())
        return false;
    static constexpr std::array<unsigned char, 4> kMagic = {0x00, 0x05, 0x16, 0x07};
    std::array<unsigned char, 4> start{};
    const ssize_t read = ::pread(file.Get(), start.data(), start.size(), 0);
    return read == static_cast<ssize_t>(start.size()) && start == kMagic;
}

std::optional<std::vector<QString>> Mp3PathsIn(const QString& folder,
                                               std::vector<QString>* appleDouble) {
    const auto entries = platform::ListDirectory(folder);
    if (!entries)
        return std::nullopt;
    std::vector<QString> paths;
    TakeEntries(folder, *entries, paths, appleDouble, nullptr);
    return paths;
}

Mp3Tree Mp3PathsUnder(const QString& folder) {
    Mp3Tree tree;
    std::set<platform::FileSystemId> seen;
    Collect(folder, seen, tree);
    return tree;
}

} // namespace cadmira::jobs
