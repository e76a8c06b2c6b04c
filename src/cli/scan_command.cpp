#include "cli/scan_command.h"

#include "cli/detect_command.h"
#include "cli/text_output.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "jobs/job_runner.h"
#include "jobs/row_tag.h"
#include "platform/directory_listing.h"
#include "platform/options.h"

#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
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
    bool json = false;
    std::string folder;
};

// One line on stderr, rewritten in place, while a job runs on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    ~ProgressLine() { clear(); }

    void show(const char* stage, int done, int total, const QString& file) {
        if (!enabled_)
            return;
        std::string name = ForTerminal(PathForOutput(file));
        if (name.size() > 60)
            name = "..." + name.substr(name.size() - 57);
        std::fprintf(stderr, "\r\033[K%s %d/%d %s", stage, done, total, name.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (enabled_ && shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

private:
    bool enabled_;
    bool shown_ = false;
};

int CountMp3Names(const QString& folder) {
    int count = 0;
    if (const auto entries = platform::ListDirectory(folder))
        for (const platform::DirectoryEntry& entry : *entries)
            count += jobs::IsMp3Name(entry.name) ? 1 : 0;
    return count;
}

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
    jobs::JobController controller(list, options, CommandAudio());

    bool failed = false;
    int failingCode = -1;
    std::map<int, std::uint16_t> saved;
    controller.setMessages({
        [&](const QString&, int errorCode) { failingCode = errorCode; },
        [](const QString&) {}, // save failures are reported per row below
    });
    // A file whose tag cannot be read because the file itself cannot be opened or
    // read (not one without a tag) is an error of the run. The reads run on the
    // worker; the results are reported once the jobs are over.
    std::mutex unreadableMutex;
    std::map<QByteArray, id3v2::TagResult> unreadable;
    controller.setRowTagAccess({
        [&](const QByteArray& path) {
            id3v2::TagResult loadResult = 0;
            auto texts = jobs::ReadRowTagTexts(path, &loadResult);
            const id3v2::TagResult error = loadResult & id3v2::kErrorMask;
            if (error == id3v2::kErrorFileOpen || error == id3v2::kErrorRead ||
                error == id3v2::kErrorIo) {
                const std::lock_guard lock(unreadableMutex);
                unreadable[path] = loadResult;
            }
            return texts;
        },
        jobs::DefaultRowTagAccess().saveBpm,
    });
    ProgressLine progress(isatty(STDERR_FILENO) == 1);
    const int total = CountMp3Names(folder);
    const char* stage = "scan";
    // A new row has its tag read; without detection it is then done, with detection
    // it is done once measured.
    const int doneWhenAdded = options.AutoScan ? 0 : 1;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list,
                     [&](const QModelIndex&, int first, int) {
                         progress.show(stage, first + doneWhenAdded, total,
                                       list.cell(first, jobs::FileListModel::Filename));
                     });
    controller.setMeasuredObserver([&](int row, float) {
        if (failingCode >= 0) {
            progress.clear();
            std::cerr << AudioLoadError(list.cell(row, jobs::FileListModel::Filepath), failingCode)
                      << '\n';
            failingCode = -1;
            failed = true;
        }
        progress.show(stage, row + 1, total, list.cell(row, jobs::FileListModel::Filename));
    });
    controller.setSavedObserver([&](int row, std::uint16_t result) {
        saved[row] = result;
        if (result >= 256) {
            progress.clear();
            std::cerr << ForTerminal(PathForOutput(list.cell(row, jobs::FileListModel::Filepath)))
                      << ": could not save the tag: " << DescribeTagError(result) << " (result "
                      << Hex(result, 4) << ")\n";
            failed = true;
        }
        progress.show(stage, row + 1, list.rowCount(),
                      list.cell(row, jobs::FileListModel::Filename));
    });

    // The first folder request of a run is the user's, so it scans at once.
    controller.scanFolder(folder);
    controller.waitForJob();
    if (arguments.save) {
        stage = "save";
        controller.saveBpm();
        controller.waitForJob();
    }
    progress.clear();
    for (int row = 0; row < list.rowCount(); ++row) {
        const QString path = list.cell(row, jobs::FileListModel::Filepath);
        const auto error = unreadable.find(platform::EncodeFileName(path));
        if (error == unreadable.end())
            continue;
        std::cerr << ForTerminal(PathForOutput(path))
                  << ": the tag could not be read: " << DescribeTagError(error->second)
                  << " (result " << Hex(error->second, 4) << ")\n";
        failed = true;
    }

    nlohmann::json out = nlohmann::json::array();
    using Column = jobs::FileListModel::Column;
    if (!arguments.json) {
        std::cout << "BPM\tTag BPM\tArtist\tTitle\tFilename";
        std::cout << (arguments.save ? "\tSaved\n" : "\n");
    }
    for (int row = 0; row < list.rowCount(); ++row) {
        auto text = [&](Column column) { return PathForOutput(list.cell(row, column)); };
        if (arguments.json) {
            nlohmann::json item = {
                {"filename", text(Column::Filename)}, {"bpm", text(Column::Bpm)},
                {"tag_bpm", text(Column::TagBpm)},    {"artist", text(Column::Artist)},
                {"title", text(Column::Title)},       {"filepath", text(Column::Filepath)}};
            if (arguments.save)
                item["saved"] =
                    saved.count(row) != 0 ? nlohmann::json(saved[row]) : nlohmann::json();
            out.push_back(std::move(item));
        } else {
            auto shown = [&](Column column) { return ForTerminal(text(column)); };
            std::cout << shown(Column::Bpm) << '\t' << shown(Column::TagBpm) << '\t'
                      << shown(Column::Artist) << '\t' << shown(Column::Title) << '\t'
                      << shown(Column::Filename);
            if (arguments.save)
                std::cout << '\t' << (saved.count(row) != 0 ? std::to_string(saved[row]) : "-");
            std::cout << '\n';
        }
    }
    if (arguments.json)
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return failed ? 1 : 0;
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
    command->add_flag("--json", arguments->json, "JSON output");
    command->add_option("FOLDER", arguments->folder, "The folder")->required();
    command->callback([arguments, &exitCode] { exitCode = RunScan(*arguments); });
}

} // namespace cadmira::cli
