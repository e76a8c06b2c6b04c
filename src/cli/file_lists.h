#pragma once
// Where a command's files come from besides its arguments: a list read from a file
// or standard input (`find ... -print0 | cadmira-cli detect --files-from - -0`). File
// names are bytes and are kept as they are.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::cli {

struct FileListSource {
    std::string filesFrom; // "-" for standard input; empty: none
    bool nulSeparated = false;
};

// Adds --files-from (described by `help`) and -0 to a command; returns --files-from.
CLI::Option* AddFileListOptions(CLI::App& command, FileListSource& source, const std::string& help);

// The names listed in `source`, separated by NUL bytes or by newlines; empty names
// are skipped. nullopt, with the reason on stderr, when the list cannot be read.
std::optional<std::vector<std::string>> ReadFileList(const FileListSource& source);

// The command's file arguments followed by the listed names. Throws the parser's
// "NAME is required" error when there are neither arguments nor a list, so the
// run ends as bad usage; nullopt when the list cannot be read.
std::optional<std::vector<std::string>> FilesToRun(const std::vector<std::string>& arguments,
                                                   const FileListSource& source,
                                                   const std::string& argumentName);

} // namespace cadmira::cli
