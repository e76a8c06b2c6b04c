// cadmira-cli detect: what the detect job measures for each file given, as a row of an
// in-memory list on the main thread.

#include "cli/commands.h"
#include "cli/file_lists.h"
#include "cli/interruption.h"
#include "cli/job_report.h"
#include "cli/job_setup.h"
#include "cli/left_out_files.h"
#include "cli/measuring_options.h"
#include "cli/path_arguments.h"
#include "cli/record_output.h"
#include "cli/tempo_detail_json.h"
#include "cli/text_output.h"
#include "jobs/bpm_text.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/options.h"
#include "platform/quit_signals.h"

#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace cadmira::cli {

namespace {

struct DetectArguments {
    MeasuringArguments measuring;
    bool onlyMissing = false;
    OutputFormat format = OutputFormat::Text;
    FileListSource listSource;
    std::vector<std::string> files;
};

// A measured file as detect reports it. Every format is written from this record.
nlohmann::ordered_json DetectRecord(const jobs::FileListModel& list, int row,
                                    const jobs::TempoOutcome& measured) {
    nlohmann::ordered_json record;
    PutPath(record, "file", list.cell(row, jobs::FileListModel::Filepath));
    // As the tag gets it, whatever the list shows in the user's locale.
    record["bpm"] = jobs::BpmRecordText(list.bpm(row)).toStdString();
    record["value"] = measured.bpm;
    AddTempoDetail(record, &measured);
    return record;
}

int RunDetect(const DetectArguments& arguments) {
    auto files = FilesToRun(arguments.files, arguments.listSource, "FILE");
    if (!files)
        return kExitUsageOrFatal;
    LeftOutFiles leftOut;
    leftOut.takeAppleDouble(*files);
    leftOut.note();
    EnsureCoreApplication();
    jobs::FileListModel list;
    Options options;
    options.AutoScan = false;
    ApplyMeasuringArguments(arguments.measuring, options);

    jobs::JobController controller(list, options, CommandAudio());
    CliJobView view(list, isatty(STDERR_FILENO) == 1);
    // The file's audio is opened next, and says why a file cannot be read.
    view.reportTagErrors = false;
    controller.setView(&view);
    RecordWriter writer(arguments.format, {"file", "bpm", "value", "confidence", "alternative"}, {},
                        [](const nlohmann::ordered_json& record) {
                            return record["bpm"].get<std::string>() + '\t' +
                                   ForTerminal(record["file"].get<std::string>());
                        });
    RowStream stream([&](int row) {
        const auto measured = view.measured().find(row);
        if (measured != view.measured().end()) // not skipped, and reached before a stop
            writer.write(DetectRecord(list, row, measured->second));
    });
    view.rowDone = [&](int row, jobs::JobPhase phase) {
        if (phase == jobs::JobPhase::Measuring)
            stream.done(row);
    };
    {
        const StopOnQuitSignal stopOnSignal(controller);
        QStringList paths;
        for (const std::string& file : *files)
            paths.push_back(PathFromArgument(file));
        if (arguments.onlyMissing) {
            // The tags are read first, side by side, as a scan reads them.
            controller.listFiles(paths);
            controller.waitForJob();
            list.uncheckRowsWithTagBpm();
            for (int row = 0; row < list.rowCount(); ++row)
                if (!list.isChecked(row))
                    stream.done(row);
        } else {
            std::vector<jobs::FileListModel::Row> rows;
            for (const QString& path : paths)
                rows.push_back(jobs::FileListModel::fileRow(path));
            list.appendRows(std::move(rows));
        }
        if (platform::CaughtQuitSignal() == 0) {
            controller.detectBpm();
            controller.waitForJob();
        }
    }
    view.clearProgress();
    // After a stop the output holds the files measured and no others.
    stream.finish(list.rowCount(), platform::CaughtQuitSignal() != 0);
    writer.finish();
    EndIfInterrupted();
    return view.anyFailed() ? kExitSomeFileFailed : kExitAllHandled;
}

} // namespace

void AddDetectCommand(CLI::App& app, int& exitCode) {
    auto arguments = std::make_shared<DetectArguments>();
    CLI::App* command =
        app.add_subcommand("detect", "Measure the tempo of MP3 files as Detect BPM does");
    AddMeasuringOptions(*command, arguments->measuring);
    command->add_flag("--only-missing", arguments->onlyMissing,
                      "Measure only the files whose tag holds no BPM yet");
    AddOutputOptions(*command, arguments->format);
    AddFileListOptions(*command, arguments->listSource,
                       "Also measure the files listed in LIST ('-': standard input), one per line");
    command->add_option("FILE", arguments->files, "MP3 files");
    command->callback([arguments, &exitCode] { exitCode = RunDetect(*arguments); });
}

} // namespace cadmira::cli
