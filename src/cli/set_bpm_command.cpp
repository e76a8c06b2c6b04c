// cadmira-cli set-bpm [--json|--jsonl|--csv] [--files-from LIST [-0]] TEXT FILE...: what the save
// job does to one checked row whose BPM cell holds TEXT.

#include "cli/commands.h"
#include "cli/file_lists.h"
#include "cli/interruption.h"
#include "cli/left_out_files.h"
#include "cli/path_arguments.h"
#include "cli/record_output.h"
#include "cli/save_options.h"
#include "cli/text_output.h"
#include "history/run_recorder.h"
#include "id3v2/result_text.h"
#include "jobs/row_tag.h"
#include "jobs/worker_pool.h"
#include "platform/quit_signals.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace cadmira::cli {

namespace {
// Saves run side by side: each spends most of its time waiting for the disk.
constexpr int kSavesSideBySide = 4;
} // namespace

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
        auto files = FilesToRun(arguments->files, arguments->listSource, "FILE");
        if (!files) {
            exitCode = kExitUsageOrFatal;
            return;
        }
        LeftOutFiles leftOut;
        leftOut.takeAppleDouble(*files);
        leftOut.note();
        // The tag holds ISO-8859-1; the command line speaks the locale's UTF-8.
        const std::string latin1 = Utf8ToLatin1(arguments->text);
        RecordWriter writer(arguments->format, {"file", "result"}, {},
                            [](const nlohmann::ordered_json& record) {
                                return std::to_string(record["result"].get<int>()) + '\t' +
                                       ForTerminal(record["file"].get<std::string>());
                            });
        // Ctrl+C or SIGTERM ends the run after the files in hand, never inside a save.
        platform::InstallQuitSignalHandlers();
        const IgnoreBrokenPipe brokenPipe;
        jobs::RowSaveChoices choices;
        choices.keepFileLength = !arguments->roundLength;
        choices.run = history::NewRunId();
        choices.action = history::kActionSetBpm;
        const history::RunScope historyScope({choices.run, choices.action});
        // A save mostly waits for the disk: several at once keep it busy. Results are
        // reported in the order of the files; one file is never saved twice at once.
        jobs::WorkerPool pool(kSavesSideBySide, QStringLiteral("Saving"));
        jobs::OrderedRun<id3v2::TagResult> run;
        run.count = static_cast<int>(files->size());
        run.window = kSavesSideBySide * 4;
        run.stop = [&writer] { return platform::CaughtQuitSignal() != 0 || writer.closed(); };
        run.key = [&](int i) { return PathFromArgument((*files)[static_cast<std::size_t>(i)]); };
        run.prepare = [&](int i) {
            return std::function<id3v2::TagResult()>(
                [&path = (*files)[static_cast<std::size_t>(i)], &latin1, &choices] {
                    return jobs::SaveRowBpm(path, latin1, choices);
                });
        };
        run.deliver = [&](int i, std::optional<id3v2::TagResult> saved) {
            const std::string& path = (*files)[static_cast<std::size_t>(i)];
            const id3v2::TagResult result = saved.value_or(id3v2::kErrorIo);
            if (!id3v2::Succeeded(result)) {
                std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(PathFromArgument(path)))
                          << ": could not save the tag: " << id3v2::DescribeTagFailure(result)
                          << '\n';
                exitCode = kExitSomeFileFailed;
            }
            if (const std::string note = JournalSetAsideNote(result); !note.empty())
                std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(PathFromArgument(path)))
                          << ": " << note << '\n';
            nlohmann::ordered_json record;
            PutPath(record, "file", PathFromArgument(path));
            record["result"] = result;
            writer.write(record);
        };
        jobs::RunInOrder(pool, run);
        writer.finish();
        if (writer.closed())
            brokenPipe.endAsClosedPipe();
        EndIfInterrupted();
    });
}

} // namespace cadmira::cli
