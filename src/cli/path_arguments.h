#pragma once
// File paths at the command line's edges: an argument is a path as its bytes stand, and
// a path is shown on the terminal and in JSON as UTF-8.

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace cadmira::cli {

// A command-line argument as a path for the jobs (bytes kept as they are).
QString PathFromArgument(const std::string& argument);
// A path as text for the terminal and for JSON: UTF-8, with each byte of the
// name that is not part of valid UTF-8 written as \xNN (so two names that differ
// only there never print the same).
std::string PathForOutput(const QString& path);
// Puts a path into a record for JSON: the text PathForOutput gives under key and,
// when the name is not valid UTF-8, its exact bytes in base64 under key + "_bytes".
void PutPath(nlohmann::ordered_json& record, const std::string& key, const QString& path);

} // namespace cadmira::cli
