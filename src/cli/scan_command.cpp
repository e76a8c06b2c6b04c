// cadmira-cli scan: the folder job end to end, as the window runs it, optionally
// followed by the save job.

#include "cli/commands.h"
#include "cli/file_lists.h"
#include "cli/interruption.h"
#include "cli/job_report.h"
#include "cli/job_setup.h"
#include "cli/left_out_files.h"
#include "cli/measuring_options.h"
#include "cli/path_arguments.h"
#include "cli/record_output.h"
#include "cli/save_options.h"
#include "cli/tempo_detail_json.h"
#include "cli/text_output.h"
#include "history/run_recorder.h"
#include "jobs/bpm_text.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "jobs/mp3_files.h"
#include "platform/directory_listing.h"
#include "platform/options.h"
#include "platform/quit_signals.h"

#include <algorithm>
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
    bool dryRun = false;
    bool recursive = false;
    bool onlyMissing = false;
    bool roundLength = false;
    MeasuringArguments measuring;
    OutputFormat format = OutputFormat::Text;
    FileListSource listSource;
    std::string folder;
};

// The folder given on the command line, checked; nullopt (with the reason on stderr)
// when it cannot be scanned.
std::optional<QString> FolderToScan(const std::string& argument) {
    QString folder = PathFromArgument(argument);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const platform::FileAttributes attributes = platform::ReadFileAttributes(folder);
    if (!attributes.isDirectory) {
        std::cerr << ForTerminal(argument) << ": "
                  << (attributes.exists ? "not a folder" : "no such folder") << '\n';
        return std::nullopt;
    }
    if (!platform::ListDirectory(folder)) {
        std::cerr << ForTerminal(argument) << ": the folder cannot be listed (no permission)\n";
        return std::nullopt;
    }
    return folder;
}

// What the save writes into the row's TBPM, as UTF-8; nullopt when it leaves the row alone.
std::optional<std::string> TextToSave(const jobs::FileListModel& list, int row) {
    if (!list.isChecked(row))
        return std::nullopt;
    jobs::RowSnapshot snapshot;
    snapshot.checked = true;
    snapshot.bpm = list.bpm(row);
    snapshot.bpmText = list.cell(row, jobs::FileListModel::Bpm);
    const auto text = jobs::BpmTextToSave(snapshot);
    if (!text)
        return std::nullopt;
    return Latin1ToUtf8(
        std::string_view(text->constData(), static_cast<std::size_t>(text->size())));
}

class ScanRun {
public:
    explicit ScanRun(const ScanArguments& arguments)
        : arguments_(arguments), view_(list_, isatty(STDERR_FILENO) == 1),
          writer_(arguments.format, fields(), textHeader(),
                  [this](const nlohmann::ordered_json& record) { return textLine(record); }),
          stream_([this](int row) { writer_.write(record(row)); }) {
        options_.AutoScan = !arguments.noDetect && !arguments.onlyMissing;
        options_.KeepFileLength = !arguments.roundLength;
        ApplyMeasuringArguments(arguments.measuring, options_);
        view_.rowDone = [this](int row, jobs::JobPhase phase) {
            // With --only-missing a listed row's last phase is known once the rows
            // with a tempo are unchecked, after the listing.
            if (phase == lastPhase(row) &&
                !(phase == jobs::JobPhase::Listing && arguments_.onlyMissing))
                stream_.done(row);
        };
    }

    int run(const std::vector<QString>& files) {
        jobs::JobController controller(list_, options_, CommandAudio());
        controller.setView(&view_);
        // Each file is saved as soon as its tempo is known, and its line printed once it
        // is saved: a stop, a crash or a closed pipe loses at most the files in hand, and
        // a rerun with --only-missing goes on from there.
        controller.setSaveAsMeasured(saving());
        // The history of saves names the run by the command that made it.
        history::SetProgramAction(history::kActionScanSave);
        // A reader that goes away (`| head`) stops the run as Ctrl+C does.
        const IgnoreBrokenPipe brokenPipe;
        writer_.outputClosed = [&controller] { controller.cancelAll(); };
        {
            const StopOnQuitSignal stopOnSignal(controller);
            controller.listFiles(QStringList(files.begin(), files.end()));
            controller.waitForJob();
            if (arguments_.onlyMissing) {
                list_.uncheckRowsWithTagBpm();
                for (int row = 0; row < list_.rowCount(); ++row)
                    if (lastPhase(row) == jobs::JobPhase::Listing)
                        stream_.done(row);
                if (!arguments_.noDetect && platform::CaughtQuitSignal() == 0) {
                    controller.detectBpm();
                    controller.waitForJob();
                }
            }
        }
        writer_.outputClosed = nullptr;
        view_.clearProgress();
        // After a stop the output holds the files done and no others: a file the run
        // did not reach must not look like one that failed.
        const bool stopped = platform::CaughtQuitSignal() != 0 || writer_.closed();
        stream_.finish(list_.rowCount(), stopped);
        writer_.finish();
        if (writer_.closed())
            brokenPipe.endAsClosedPipe();
        return view_.anyFailed() ? kExitSomeFileFailed : kExitAllHandled;
    }

private:
    bool saving() const { return arguments_.save && !arguments_.dryRun; }

    // The phase after which a row is done: the jobs after the listing work on checked rows.
    jobs::JobPhase lastPhase(int row) const {
        if (!list_.isChecked(row))
            return jobs::JobPhase::Listing;
        if (saving())
            return jobs::JobPhase::Saving;
        return arguments_.noDetect ? jobs::JobPhase::Listing : jobs::JobPhase::Measuring;
    }

    std::vector<std::string> fields() const {
        std::vector<std::string> names = {"filename", "bpm",      "tag_bpm",    "artist",
                                          "title",    "filepath", "confidence", "alternative"};
        if (arguments_.save) {
            names.push_back("saved");
            names.push_back("save_text");
        }
        return names;
    }

    // A row as scan reports it. Every format is written from this record.
    nlohmann::ordered_json record(int row) const {
        using Column = jobs::FileListModel::Column;
        auto text = [&](Column column) { return PathForOutput(list_.cell(row, column)); };
        nlohmann::ordered_json item;
        PutPath(item, "filename", list_.cell(row, Column::Filename));
        // As the tag gets it, whatever the list shows in the user's locale.
        item["bpm"] = jobs::BpmRecordText(list_.bpm(row)).toStdString();
        item["tag_bpm"] = text(Column::TagBpm);
        item["artist"] = text(Column::Artist);
        item["title"] = text(Column::Title);
        PutPath(item, "filepath", list_.cell(row, Column::Filepath));
        const auto measured = view_.measured().find(row);
        AddTempoDetail(item, measured == view_.measured().end() ? nullptr : &measured->second);
        if (arguments_.save) {
            const auto saved = view_.saved().find(row);
            const bool attempted = saved != view_.saved().end() && !saved->second.skipped();
            item["saved"] = attempted ? nlohmann::ordered_json(saved->second.result) : nullptr;
            // What the save wrote (or, on a dry run, would write) into the TBPM.
            const bool written =
                arguments_.dryRun || (attempted && saved->second.status == jobs::SaveStatus::Saved);
            const auto saveText = written ? TextToSave(list_, row) : std::nullopt;
            item["save_text"] = saveText ? nlohmann::ordered_json(*saveText) : nullptr;
        }
        return item;
    }

    std::string textHeader() const {
        std::string header = "BPM\tTag BPM\tArtist\tTitle\tFilename";
        if (arguments_.save)
            header += arguments_.dryRun ? "\tWould save" : "\tSaved";
        return header;
    }

    std::string textLine(const nlohmann::ordered_json& record) const {
        auto shown = [&](const char* field) {
            return ForTerminal(record[field].get<std::string>());
        };
        std::string line = shown("bpm") + '\t' + shown("tag_bpm") + '\t' + shown("artist") + '\t' +
                           shown("title") + '\t' + shown("filename");
        if (arguments_.save) {
            const char* field = arguments_.dryRun ? "save_text" : "saved";
            const auto& value = record[field];
            line += '\t';
            line += value.is_null()     ? std::string("-")
                    : value.is_string() ? ForTerminal(value.get<std::string>())
                                        : value.dump();
        }
        return line;
    }

    const ScanArguments& arguments_;
    jobs::FileListModel list_;
    Options options_;
    CliJobView view_;
    RecordWriter writer_;
    RowStream stream_;
};

int RunScan(const ScanArguments& arguments) {
    EnsureCoreApplication();
    std::vector<QString> files;
    LeftOutFiles leftOut;
    int status = kExitAllHandled;
    if (!arguments.listSource.filesFrom.empty()) {
        auto listed = ReadFileList(arguments.listSource);
        if (!listed)
            return kExitUsageOrFatal;
        leftOut.takeAppleDouble(*listed);
        for (const std::string& file : *listed)
            files.push_back(PathFromArgument(file));
    } else {
        if (arguments.folder.empty())
            throw CLI::RequiredError("FOLDER");
        const std::optional<QString> folder = FolderToScan(arguments.folder);
        if (!folder)
            return kExitUsageOrFatal;
        if (arguments.recursive) {
            jobs::Mp3Tree tree = jobs::Mp3PathsUnder(*folder);
            for (const QString& failed : tree.failed) {
                std::cerr << ForTerminal(PathForOutput(failed))
                          << ": the folder cannot be listed (no permission)\n";
                status = kExitSomeFileFailed;
            }
            files = std::move(tree.files);
            leftOut.addAppleDouble(tree.appleDouble);
        } else {
            // Listed here rather than by the job, so the files it leaves out are known.
            std::vector<QString> appleDouble;
            auto listed = jobs::Mp3PathsIn(*folder, &appleDouble);
            if (!listed) {
                std::cerr << ForTerminal(arguments.folder)
                          << ": the folder cannot be listed (no permission)\n";
                return kExitUsageOrFatal;
            }
            files = std::move(*listed);
            leftOut.addAppleDouble(appleDouble);
        }
    }
    leftOut.note();
    ScanRun run(arguments);
    status = std::max(status, run.run(files));
    EndIfInterrupted();
    return status;
}

} // namespace

void AddScanCommand(CLI::App& app, int& exitCode) {
    auto arguments = std::make_shared<ScanArguments>();
    CLI::App* command = app.add_subcommand(
        "scan", "List a folder's MP3 files with their tags and measured tempo, as the window does");
    CLI::Option* noDetect =
        command->add_flag("--no-detect", arguments->noDetect, "List and read tags only");
    // Without measuring, every BPM cell is empty, and saving an empty cell removes the
    // file's TBPM: a whole collection's tempi would be wiped by one command.
    CLI::Option* save = command
                            ->add_flag("--save", arguments->save,
                                       "Then write the measured BPM into every file's tag")
                            ->excludes(noDetect);
    command
        ->add_flag("--dry-run", arguments->dryRun,
                   "With --save: report what would be written and write nothing")
        ->needs(save);
    command->add_flag("-r,--recursive", arguments->recursive,
                      "Also scan the folder's subfolders, and theirs");
    command->add_flag("--only-missing", arguments->onlyMissing,
                      "Measure and save only the files whose tag holds no BPM yet");
    AddRoundLengthOption(*command, arguments->roundLength)->needs(save);
    AddMeasuringOptions(*command, arguments->measuring);
    AddOutputOptions(*command, arguments->format);
    CLI::Option* list = AddFileListOptions(
        *command, arguments->listSource,
        "List the files listed in LIST ('-': standard input), one per line, instead of a FOLDER");
    command->add_option("FOLDER", arguments->folder, "The folder")->excludes(list);
    command->callback([arguments, &exitCode] { exitCode = RunScan(*arguments); });
}

} // namespace cadmira::cli
