// cadmira-cli: reads and writes the tempo tags of MP3 files without a window.
// Exit status: see ExitStatus in cli/commands.h.

#include "cadmira_version.h"
#include "cli/commands.h"

#include <CLI/CLI.hpp>

// Builds the parser, registers the five subcommands and returns the exit code they share. Exactly
// one subcommand must be given. The parse runs inside the try block, so a parser error thrown from
// a command's own code while it runs also ends as a usage error.
int main(int argc, char** argv) {
    CLI::App app{"Orvantis Cadmira: tempo tags of MP3 files from the command line"};
    app.set_version_flag("--version", std::string("cadmira-cli ") + cadmira::kFullVersion,
                         "Print the version and exit");
    app.require_subcommand(1);
    app.footer("Exit status: 0 when every file was handled (AppleDouble \"._\" files are\n"
               "left out, with a note); 1 when some file failed; 2 for bad usage, or when\n"
               "nothing could be done (no such folder, an unreadable file list).\n"
               "Ctrl+C or SIGTERM stops after the files in hand: the output holds only the\n"
               "files done, and the program ends by that signal (status 130 or 143).\n"
               "Details: man cadmira-cli");
    int exitCode = 0;
    cadmira::cli::AddTagsCommand(app, exitCode);
    cadmira::cli::AddSetBpmCommand(app, exitCode);
    cadmira::cli::AddDetectCommand(app, exitCode);
    cadmira::cli::AddScanCommand(app, exitCode);
    cadmira::cli::AddUndoCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help, the version or the error text and returns 0 only for the first
        // two. The parser's various other codes are folded into the one status for bad usage.
        const int status = app.exit(e);
        return status == 0 ? cadmira::cli::kExitAllHandled : cadmira::cli::kExitUsageOrFatal;
    }
    return exitCode;
}
