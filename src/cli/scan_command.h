#pragma once
// cadmira-cli scan: the folder job end to end, optionally followed by the save job.

#include <CLI/CLI.hpp>

namespace cadmira::cli {

// Registers `scan` on `app`; when it runs, its exit status goes to `exitCode`
// (0 all good, 1 a file or the folder failed).
void AddScanCommand(CLI::App& app, int& exitCode);

} // namespace cadmira::cli
