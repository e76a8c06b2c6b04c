// cadmira-cli set-bpm [--json] TEXT FILE...: what the save job does to one
// checked row whose BPM cell holds TEXT.

#include "cli/commands.h"
#include "cli/detect_command.h"
#include "cli/text_output.h"
#include "jobs/row_tag.h"
#include "platform/quit_signals.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace cadmira::cli {

void AddSetBpmCommand(CLI::App& app, int& exitCode) {
    auto* command = app.add_subcommand(
        "set-bpm", "Write TEXT into each file's TBPM frame (an empty TEXT removes the frame)");
    auto json = std::make_shared<bool>(false);
    auto text = std::make_shared<std::string>();
    auto files = std::make_shared<std::vector<std::string>>();
    command->add_flag("--json", *json, "Print a JSON array of file and result");
    command->add_option("TEXT", *text, "The BPM text, e.g. 128.00")->required();
    command->add_option("FILE", *files, "MP3 files")->required();
    command->callback([json, text, files, &exitCode] {
        // The tag holds ISO-8859-1; the command line speaks the locale's UTF-8.
        const std::string latin1 = Utf8ToLatin1(*text);
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        // Ctrl+C or SIGTERM ends the run between two files, never inside a save.
        platform::InstallQuitSignalHandlers();
        for (const std::string& path : *files) {
            if (platform::CaughtQuitSignal() != 0)
                break;
            const id3v2::TagResult result = jobs::SaveRowBpm(path, latin1);
            if (!id3v2::Succeeded(result)) {
                std::cerr << "cadmira-cli: " << ForTerminal(path)
                          << ": could not save the tag: " << DescribeTagError(result) << '\n';
                exitCode = 1;
            }
            if (*json)
                all.push_back({{"file", path}, {"result", result}});
            else
                std::cout << result << '\t' << ForTerminal(path) << '\n';
        }
        if (*json)
            std::cout << all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << '\n';
        EndIfInterrupted();
    });
}

} // namespace cadmira::cli
