#pragma once
// The commands of cadmira-cli, one unit each (*_command.cpp). Each Add...Command
// registers one subcommand on the application; when it runs it sets exitCode: 0 all
// good, 1 some file (or scan's folder) failed. Bad usage (exit status 2) is left to
// the parser.

#include <CLI/CLI.hpp>

namespace cadmira::cli {

void AddTagsCommand(CLI::App& app, int& exitCode);
void AddSetBpmCommand(CLI::App& app, int& exitCode);
void AddDetectCommand(CLI::App& app, int& exitCode);
void AddScanCommand(CLI::App& app, int& exitCode);
void AddUndoCommand(CLI::App& app, int& exitCode);

} // namespace cadmira::cli
