/*
 * Collects the file names a command works on, from its arguments and from an optional list in a
 * file or on standard input. AddFileListOptions binds the options to a FileListSource, which must
 * outlive parsing; once that is filled, FilesToRun merges both sources and calls ReadFileList only
 * when a list was named. An empty optional means the list could not be read and the error is
 * already on stderr.
 */
#include "cli/file_lists.h"

#include "cli/text_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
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
    // The deleter does nothing for stdin, which this function did not open and must not close.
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
            // The name is kept outside the buffer loop, so one split across two reads is joined.
            // Empty names are dropped: "a\n\nb" gives a and b.
            if (buffer[i] != separator) {
                name += buffer[i];
            } else if (!name.empty()) {
                names.push_back(std::move(name));
                name.clear();
            }
        }
    }
    // fread returns 0 both at the end and on an error; after an error the names read so far are
    // discarded rather than run as a partial list.
    if (std::ferror(file.get())) {
        std::cerr << "cadmira-cli: "
                  << ForTerminal(standardInput ? "standard input" : source.filesFrom)
                  << ": the file list cannot be read: " << std::strerror(errno) << '\n';
        return std::nullopt;
    }
    // The last name may lack its separator.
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
    // Arguments come first, then the list in its own order; duplicates stay, and an empty list is
    // no error.
    std::vector<std::string> files = arguments;
    files.insert(files.end(), std::make_move_iterator(listed->begin()),
                 std::make_move_iterator(listed->end()));
    return files;
}

} // namespace cadmira::cli
