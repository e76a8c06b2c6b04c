#include "jobs/mp3_files.h"

#include "platform/directory_listing.h"

#include <set>

namespace cadmira::jobs {

namespace {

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
    for (const platform::DirectoryEntry& entry : *entries) {
        const QString path = platform::JoinPath(folder, entry.name);
        if (entry.isDirectory)
            subfolders.push_back(path);
        else if (IsMp3Name(entry.name))
            tree.files.push_back(path);
    }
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

std::optional<std::vector<QString>> Mp3PathsIn(const QString& folder) {
    const auto entries = platform::ListDirectory(folder);
    if (!entries)
        return std::nullopt;
    std::vector<QString> paths;
    for (const platform::DirectoryEntry& entry : *entries)
        if (IsMp3Name(entry.name))
            paths.push_back(platform::JoinPath(folder, entry.name));
    return paths;
}

Mp3Tree Mp3PathsUnder(const QString& folder) {
    Mp3Tree tree;
    std::set<platform::FileSystemId> seen;
    Collect(folder, seen, tree);
    return tree;
}

} // namespace cadmira::jobs
