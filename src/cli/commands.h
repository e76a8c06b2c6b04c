#pragma once
// The commands of cadmira-cli, one unit each (*_command.cpp). Each Add...Command
// registers one subcommand on the application; when it runs it sets exitCode to one of
// the exit statuses below. Bad usage is left to the parser.

#include <CLI/CLI.hpp>

namespace cadmira::cli {

// What a run's exit status tells a script. A stop (Ctrl+C, SIGTERM, a closed output)
// ends the program by its signal instead.
enum ExitStatus : int {
    kExitAllHandled = 0,     // every file was handled, or left out for a known reason
    kExitSomeFileFailed = 1, // some file could not be read, measured or saved
    kExitUsageOrFatal = 2,   // bad usage, or nothing could be done (no such folder...)
};

void AddTagsCommand(CLI::App& app, int& exitCode);
void AddSetBpmCommand(CLI::App& app, int& exitCode);
void AddDetectCommand(CLI::App& app, int& exitCode);
void AddScanCommand(CLI::App& app, int& exitCode);
void AddUndoCommand(CLI::App& app, int& exitCode);

} // namespace cadmira::cli
