#pragma once
// cadmira-cli run as a user runs it: arguments in (bytes as they are, no shell), standard
// input from a text, and the exit status, standard output and standard error out.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cadmira::testsupport {

struct CliRun {
    int status = -1; // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

struct CliCall {
    std::vector<std::string> arguments;
    std::string input;                    // standard input
    std::vector<std::string> environment; // NAME=VALUE, added to or replacing the test's own
};

CliRun RunCli(const CliCall& call);
inline CliRun RunCli(std::vector<std::string> arguments, std::string input = {}) {
    return RunCli(CliCall{std::move(arguments), std::move(input), {}});
}

// Standard output of a --jsonl run: one JSON object a line.
std::vector<nlohmann::json> JsonLines(const std::string& out);

} // namespace cadmira::testsupport
