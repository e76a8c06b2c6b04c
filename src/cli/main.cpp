// cadmira-cli: reads and writes the tempo tags of MP3 files without a window.
// Exit status: 0 all good, 1 some file failed, 2 bad usage.

#include "cadmira_version.h"
#include "cli/commands.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    CLI::App app{"Orvantis Cadmira: tempo tags of MP3 files from the command line"};
    app.set_version_flag("--version", std::string("cadmira-cli ") + cadmira::kFullVersion,
                         "Print the version and exit");
    app.require_subcommand(1);
    int exitCode = 0;
    cadmira::cli::AddTagsCommand(app, exitCode);
    cadmira::cli::AddSetBpmCommand(app, exitCode);
    cadmira::cli::AddDetectCommand(app, exitCode);
    cadmira::cli::AddScanCommand(app, exitCode);
    cadmira::cli::AddUndoCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    return exitCode;
}
