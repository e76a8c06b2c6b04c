// cadmira-cli set-bpm [--json|--jsonl|--csv] [--files-from LIST [-0]] TEXT FILE...: what the save
// job does to one checked row whose BPM cell holds TEXT.

#include "cli/commands.h"
#include "cli/file_lists.h"
#include "cli/interruption.h"
#include "cli/path_arguments.h"
#include "cli/record_output.h"
#include "cli/save_options.h"
#include "cli/text_output.h"
#include "id3v2/result_text.h"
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
    struct Arguments {
        OutputFormat format = OutputFormat::Text;
        FileListSource listSource;
        std::string text;
        std::vector<std::string> files;
        bool roundLength = false;
    };
    auto arguments = std::make_shared<Arguments>();
    AddOutputOptions(*command, arguments->format);
    AddFileListOptions(*command, arguments->listSource,
                       "Also write the files listed in LIST ('-': standard input), one per line");
    AddRoundLengthOption(*command, arguments->roundLength);
    command->add_option("TEXT", arguments->text, "The BPM text, e.g. 128.00")->required();
    command->add_option("FILE", arguments->files, "MP3 files");
    command->callback([arguments, &exitCode] {
        const auto files = FilesToRun(arguments->files, arguments->listSource, "FILE");
        if (!files) {
            exitCode = 1;
            return;
        }
        // The tag holds ISO-8859-1; the command line speaks the locale's UTF-8.
        const std::string latin1 = Utf8ToLatin1(arguments->text);
        RecordWriter writer(arguments->format, {"file", "result"}, {},
                            [](const nlohmann::ordered_json& record) {
                                return std::to_string(record["result"].get<int>()) + '\t' +
                                       ForTerminal(record["file"].get<std::string>());
                            });
        // Ctrl+C or SIGTERM ends the run between two files, never inside a save.
        platform::InstallQuitSignalHandlers();
        const IgnoreBrokenPipe brokenPipe;
        jobs::RowSaveChoices choices;
        choices.keepFileLength = !arguments->roundLength;
        for (const std::string& path : *files) {
            if (platform::CaughtQuitSignal() != 0 || writer.closed())
                break;
            const id3v2::TagResult result = jobs::SaveRowBpm(path, latin1, choices);
            if (!id3v2::Succeeded(result)) {
                std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(PathFromArgument(path)))
                          << ": could not save the tag: " << id3v2::DescribeTagError(result)
                          << '\n';
                exitCode = 1;
            }
            if (const std::string note = JournalSetAsideNote(result); !note.empty())
                std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(PathFromArgument(path)))
                          << ": " << note << '\n';
            nlohmann::ordered_json record;
            PutPath(record, "file", PathFromArgument(path));
            record["result"] = result;
            writer.write(record);
        }
        writer.finish();
        if (writer.closed())
            brokenPipe.endAsClosedPipe();
        EndIfInterrupted();
    });
}

} // namespace cadmira::cli
