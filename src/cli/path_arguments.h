#pragma once
// File paths at the command line's edges: an argument is a path as its bytes stand, and
// a path is shown on the terminal and in JSON as UTF-8.

#include <QString>
#include <string>

namespace cadmira::cli {

// A command-line argument as a path for the jobs (bytes kept as they are).
QString PathFromArgument(const std::string& argument);
// A path as text for the terminal and for JSON (invalid bytes as U+FFFD).
std::string PathForOutput(const QString& path);

} // namespace cadmira::cli
