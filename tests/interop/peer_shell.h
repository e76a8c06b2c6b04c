// Running the peer tools of the interoperability tests through the shell.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace cadmira::interop {

// A path as one shell word; a quote inside it is closed, escaped and reopened.
inline std::string Quote(const std::filesystem::path& p) {
    std::string quoted = "'";
    for (const char c : p.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline bool RunShell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

inline bool HaveProgram(const std::string& name) {
    return RunShell("command -v " + name + " >/dev/null 2>&1");
}

// What the command prints on its standard output.
inline std::string Capture(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

} // namespace cadmira::interop
