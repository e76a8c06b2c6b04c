/*
 * Starts the command-line program as a child process, waits for it and returns its exit status
 * with all it printed. Standard input and both outputs are files in a temporary directory, not
 * pipes, so the child can print any amount without blocking on a reader. The order matters: the
 * input is written before the spawn, and the outputs are read only after the wait for the child.
 */
#include "cli_run.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cadmira::testsupport {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test's environment with `changes` (NAME=VALUE) added or put in place.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
        result.emplace_back(*entry);
    for (const std::string& change : changes) {
        // Keeping the '=' makes the match exact: HOME=/x replaces HOME=/root but not HOMEPAGE=y. A
        // change must hold an '=', since npos + 1 is 0 and the empty name matches every entry.
        const std::string name = change.substr(0, change.find('=') + 1);
        std::erase_if(result, [&](const std::string& entry) { return entry.starts_with(name); });
        result.push_back(change);
    }
    return result;
}

// The null pointer marks the end of the list for posix_spawn. The others lead into the strings
// themselves, so `texts` must outlive them and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

CliRun RunCli(const CliCall& call) {
    const testsupport::TempDir files;
    const std::string in = (files / "in").string(), out = (files / "out").string(),
                      err = (files / "err").string();
    // The unnamed stream closes at the end of this statement, so the input is written out in full
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << call.input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> arguments = {CADMIRA_CLI};
    arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
    std::vector<std::string> environment = EnvironmentWith(call.environment);
    const std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
    pid_t child = 0;
    CliRun run;
    if (posix_spawn(&child, CADMIRA_CLI, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    return objects;
}

} // namespace cadmira::testsupport
