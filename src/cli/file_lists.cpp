#include "cli/file_lists.h"

#include "cli/text_output.h"
#include "jobs/job_runner.h"
#include "platform/directory_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace cadmira::cli {

CLI::Option* AddFileListOptions(CLI::App& command, FileListSource& source,
                                const std::string& help) {
    CLI::Option* list = command.add_option("--files-from", source.filesFrom, help);
    list->type_name("LIST");
    command.add_flag("-0,--null", source.nulSeparated,
                     "The list's names end with a NUL byte (find -print0), not a newline");
    return list;
}

std::optional<std::vector<std::string>> ReadFileList(const FileListSource& source) {
    const bool standardInput = source.filesFrom == "-";
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        standardInput ? stdin : std::fopen(source.filesFrom.c_str(), "rb"),
        standardInput ? [](FILE*) { return 0; } : &std::fclose);
    if (!file) {
        std::cerr << "cadmira-cli: " << ForTerminal(source.filesFrom)
                  << ": the file list cannot be read: " << std::strerror(errno) << '\n';
        return std::nullopt;
    }
    const char separator = source.nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::string name;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] != separator) {
                name += buffer[i];
            } else if (!name.empty()) {
                names.push_back(std::move(name));
                name.clear();
            }
        }
    }
    if (std::ferror(file.get())) {
        std::cerr << "cadmira-cli: "
                  << ForTerminal(standardInput ? "standard input" : source.filesFrom)
                  << ": the file list cannot be read: " << std::strerror(errno) << '\n';
        return std::nullopt;
    }
    if (!name.empty())
        names.push_back(std::move(name));
    return names;
}

std::optional<std::vector<std::string>> FilesToRun(const std::vector<std::string>& arguments,
                                                   const FileListSource& source,
                                                   const std::string& argumentName) {
    if (source.filesFrom.empty()) {
        if (arguments.empty())
            throw CLI::RequiredError(argumentName);
        return arguments;
    }
    auto listed = ReadFileList(source);
    if (!listed)
        return std::nullopt;
    std::vector<std::string> files = arguments;
    files.insert(files.end(), std::make_move_iterator(listed->begin()),
                 std::make_move_iterator(listed->end()));
    return files;
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> IdOf(const QString& folder) {
    struct stat info {};
    if (::stat(platform::EncodeFileName(folder).constData(), &info) != 0)
        return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

void Collect(const QString& folder, std::set<FolderId>& seen, FolderTree& tree) {
    const auto id = IdOf(folder);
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
        else if (jobs::IsMp3Name(entry.name))
            tree.files.push_back(path);
    }
    for (const QString& subfolder : subfolders)
        Collect(subfolder, seen, tree);
}

} // namespace

FolderTree Mp3FilesUnder(const QString& folder) {
    FolderTree tree;
    std::set<FolderId> seen;
    Collect(folder, seen, tree);
    return tree;
}

} // namespace cadmira::cli
