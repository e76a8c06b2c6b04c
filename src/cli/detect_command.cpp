#include "cli/detect_command.h"

#include "audio/audio_engine.h"
#include "cli/file_lists.h"
#include "cli/job_report.h"
#include "cli/range_option.h"
#include "cli/record_output.h"
#include "cli/tempo_detail_json.h"
#include "cli/text_output.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/directory_listing.h"
#include "platform/options.h"
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace cadmira::cli {

QString PathFromArgument(const std::string& argument) {
    return platform::DecodeFileName(argument);
}

namespace {

// Whether the unit at i is a byte of a non-UTF-8 name, kept as a lone surrogate
// (platform::DecodeFileName), not half of a real character.
bool IsEscapedByte(const QString& path, qsizetype i) {
    const char16_t unit = path[i].unicode();
    return unit >= 0xDC80 && unit <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
}

} // namespace

std::string PathForOutput(const QString& path) {
    std::string shown;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsEscapedByte(path, i))
            continue;
        shown += QStringView(path).mid(runStart, i - runStart).toUtf8().toStdString();
        const auto byte = static_cast<unsigned>(path[i].unicode() & 0xFF);
        shown += "\\x" + Hex(byte, 2).substr(2);
        runStart = i + 1;
    }
    shown += QStringView(path).mid(runStart).toUtf8().toStdString();
    return shown;
}

void PutPath(nlohmann::ordered_json& record, const std::string& key, const QString& path) {
    record[key] = PathForOutput(path);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (IsEscapedByte(path, i)) {
            record[key + "_bytes"] = platform::EncodeFileName(path).toBase64().toStdString();
            return;
        }
    }
}

std::string AudioLoadError(const QString& path, int errorCode) {
    const char* reason = "the audio layer failed";
    switch (errorCode) {
    case audio::kErrorFileOpen:
        reason = "the file cannot be opened or read";
        break;
    case audio::kErrorFileFormat:
        reason = "not MP3 audio or a module";
        break;
    case audio::kErrorMemory:
        reason = "out of memory";
        break;
    default:
        break;
    }
    return ForTerminal(PathForOutput(path)) + ": could not be loaded as audio: " + reason +
           " (audio error code " + std::to_string(errorCode) + ")";
}

void EnsureCoreApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "cadmira-cli";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

audio::AudioLibrary& CommandAudio() {
    // Decode-only streams need no output device, so the engine is never initialised.
    static audio::AudioEngine engine;
    return engine;
}

void AddMeasuringOptions(CLI::App& command, MeasuringArguments& arguments) {
    command.add_option("--scan-first", arguments.scanFirst, "Seconds measured from the start")
        ->check(CLI::Range(0, kMaxScanFirstOnCommandLine));
    command.add_option("--digits", arguments.digits, "Decimals shown: 0, 1 or 2")
        ->check(CLI::Range(0, kMaxDigits));
    command.add_option("--jobs", arguments.jobs, "Files measured side by side (0: one per core)")
        ->check(CLI::Range(0, kMaxParallelAnalyses));
    AddRangeOption(command, arguments.range);
}

void ApplyMeasuringArguments(const MeasuringArguments& arguments, Options& options) {
    options.ScanFirst = arguments.scanFirst;
    options.DigitsMask = DigitsMaskFor(arguments.digits);
    options.ParallelAnalyses = arguments.jobs;
    ApplyRangeOption(arguments.range, options);
}

StopOnQuitSignal::StopOnQuitSignal(jobs::JobController& controller)
    : watcher_([&controller](int) { controller.cancelAll(); }) {}

void EndIfInterrupted() {
    if (platform::CaughtQuitSignal() == 0)
        return;
    std::cerr << "cadmira-cli: interrupted; the output covers the files done before it\n";
    platform::RaiseCaughtQuitSignal();
}

void UncheckRowsWithTagBpm(jobs::FileListModel& list) {
    for (int row = 0; row < list.rowCount(); ++row)
        if (!list.cell(row, jobs::FileListModel::TagBpm).isEmpty())
            list.setChecked(row, false);
}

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
    record["bpm"] = list.cell(row, jobs::FileListModel::Bpm).toStdString();
    record["value"] = measured.bpm;
    AddTempoDetail(record, &measured);
    return record;
}

int RunDetect(const DetectArguments& arguments) {
    const auto files = FilesToRun(arguments.files, arguments.listSource, "FILE");
    if (!files)
        return 1;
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
        if (arguments.onlyMissing) {
            // The tags are read first, side by side, as a scan reads them.
            QStringList paths;
            for (const std::string& file : *files)
                paths.push_back(PathFromArgument(file));
            controller.listFiles(paths);
            controller.waitForJob();
            UncheckRowsWithTagBpm(list);
            for (int row = 0; row < list.rowCount(); ++row)
                if (!list.isChecked(row))
                    stream.done(row);
        } else {
            std::vector<jobs::FileListModel::Row> rows;
            for (const std::string& file : *files) {
                const QString path = PathFromArgument(file);
                jobs::FileListModel::Row row;
                row.cells[jobs::FileListModel::Filename] = platform::FileNamePart(path);
                row.cells[jobs::FileListModel::Filepath] = path;
                row.checked = true;
                rows.push_back(std::move(row));
            }
            list.appendRows(std::move(rows));
        }
        if (platform::CaughtQuitSignal() == 0) {
            controller.detectBpm();
            controller.waitForJob();
        }
    }
    view.clearProgress();
    stream.finish(list.rowCount());
    writer.finish();
    EndIfInterrupted();
    return view.anyFailed() ? 1 : 0;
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
