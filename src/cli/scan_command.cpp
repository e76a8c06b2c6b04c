#include "cli/scan_command.h"

#include "cli/detect_command.h"
#include "cli/job_report.h"
#include "cli/range_option.h"
#include "cli/tempo_detail_json.h"
#include "cli/text_output.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/directory_listing.h"
#include "platform/options.h"
#include "platform/quit_signals.h"

#include <QFileInfo>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>

namespace cadmira::cli {

namespace {

struct ScanArguments {
    bool noDetect = false;
    bool save = false;
    int scanFirst = 45;
    int digits = 2;
    int jobs = 0;
    std::string range;
    bool json = false;
    std::string folder;
};

int RunScan(const ScanArguments& arguments) {
    EnsureCoreApplication();
    QString folder = PathFromArgument(arguments.folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(folder).isDir()) {
        std::cerr << ForTerminal(arguments.folder) << ": "
                  << (QFileInfo::exists(folder) ? "not a folder" : "no such folder") << '\n';
        return 1;
    }
    if (!platform::ListDirectory(folder)) {
        std::cerr << ForTerminal(arguments.folder)
                  << ": the folder cannot be listed (no permission)\n";
        return 1;
    }

    jobs::FileListModel list;
    Options options;
    options.AutoScan = !arguments.noDetect;
    options.ScanFirst = arguments.scanFirst;
    options.DigitsMask = DigitsMaskFor(arguments.digits);
    options.ParallelAnalyses = arguments.jobs;
    ApplyRangeOption(arguments.range, options);
    jobs::JobController controller(list, options, CommandAudio());
    CliJobView view(list, isatty(STDERR_FILENO) == 1);
    controller.setView(&view);
    {
        const StopOnQuitSignal stopOnSignal(controller);
        // The first folder request of a run is the user's, so it scans at once.
        controller.scanFolder(folder);
        controller.waitForJob();
        if (arguments.save && platform::CaughtQuitSignal() == 0) {
            controller.saveBpm();
            controller.waitForJob();
        }
    }
    view.clearProgress();

    nlohmann::json out = nlohmann::json::array();
    using Column = jobs::FileListModel::Column;
    if (!arguments.json) {
        std::cout << "BPM\tTag BPM\tArtist\tTitle\tFilename";
        std::cout << (arguments.save ? "\tSaved\n" : "\n");
    }
    const auto savedResult = [&](int row) -> std::optional<std::uint16_t> {
        const auto saved = view.saved().find(row);
        if (saved == view.saved().end() || saved->second.skipped())
            return std::nullopt;
        return saved->second.result;
    };
    for (int row = 0; row < list.rowCount(); ++row) {
        auto text = [&](Column column) { return PathForOutput(list.cell(row, column)); };
        if (arguments.json) {
            nlohmann::json item = {
                {"filename", text(Column::Filename)}, {"bpm", text(Column::Bpm)},
                {"tag_bpm", text(Column::TagBpm)},    {"artist", text(Column::Artist)},
                {"title", text(Column::Title)},       {"filepath", text(Column::Filepath)}};
            const auto measured = view.measured().find(row);
            AddTempoDetail(item, measured == view.measured().end() ? nullptr : &measured->second);
            if (arguments.save) {
                const auto result = savedResult(row);
                item["saved"] = result ? nlohmann::json(*result) : nlohmann::json();
            }
            out.push_back(std::move(item));
        } else {
            auto shown = [&](Column column) { return ForTerminal(text(column)); };
            std::cout << shown(Column::Bpm) << '\t' << shown(Column::TagBpm) << '\t'
                      << shown(Column::Artist) << '\t' << shown(Column::Title) << '\t'
                      << shown(Column::Filename);
            if (arguments.save) {
                const auto result = savedResult(row);
                std::cout << '\t' << (result ? std::to_string(*result) : "-");
            }
            std::cout << '\n';
        }
    }
    if (arguments.json)
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    EndIfInterrupted();
    return view.anyFailed() ? 1 : 0;
}

} // namespace

void AddScanCommand(CLI::App& app, int& exitCode) {
    auto arguments = std::make_shared<ScanArguments>();
    CLI::App* command = app.add_subcommand(
        "scan", "List a folder's MP3 files with their tags and measured tempo, as the window does");
    command->add_flag("--no-detect", arguments->noDetect, "List and read tags only");
    command->add_flag("--save", arguments->save,
                      "Then write the measured BPM into every file's tag");
    command->add_option("--scan-first", arguments->scanFirst, "Seconds measured from the start")
        ->check(CLI::Range(0, 3600));
    command->add_option("--digits", arguments->digits, "Decimals shown: 0, 1 or 2")
        ->check(CLI::IsMember({0, 1, 2}));
    AddJobsOption(*command, arguments->jobs);
    AddRangeOption(*command, arguments->range);
    command->add_flag("--json", arguments->json, "JSON output");
    command->add_option("FOLDER", arguments->folder, "The folder")->required();
    command->callback([arguments, &exitCode] { exitCode = RunScan(*arguments); });
}

} // namespace cadmira::cli
