#pragma once
// A job controller over a real temporary folder, the scripted audio layer and a view
// that records every box, every outcome and every report of the jobs.

#include "audio/audio_engine.h"
#include "fakes/slow_audio.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "jobs/job_view.h"
#include "platform/directory_listing.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QLocale>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace cadmira::jobs::testing {

using audio::SlowAudio;

// Records what a job shows; answers its boxes with `wantMoreBoxes`.
class RecordingView : public JobView {
public:
    struct Box {
        QString path;
        int code = 0; // audio error code or tag result code
        bool save = false;
    };
    bool fileNotLoaded(const QString& path, int audioError) override {
        boxes.push_back({path, audioError, false});
        if (onBox)
            onBox();
        return wantMoreBoxes;
    }
    bool saveFailed(const QString& path, id3v2::TagResult result) override {
        boxes.push_back({path, result, true});
        if (onBox)
            onBox();
        return wantMoreBoxes;
    }
    void jobStarted(JobMode mode) override { started.push_back(mode); }
    void jobProgress(const JobProgress& progress) override { progresses.push_back(progress); }
    void jobEnded(const JobSummary& summary) override { summaries.push_back(summary); }
    void queueChanged(const std::vector<JobMode>& queued) override { lastQueue = queued; }
    void requestsDropped(const std::vector<JobMode>& modes) override {
        dropped.insert(dropped.end(), modes.begin(), modes.end());
    }
    void rowMeasured(int row, const TempoOutcome& outcome) override {
        measuredRows.push_back(row);
        outcomes.push_back(outcome);
    }
    void rowSaved(int row, const SaveOutcome& outcome) override {
        saved.emplace_back(row, outcome);
    }

    bool wantMoreBoxes = true;
    std::function<void()> onBox;
    std::vector<Box> boxes;
    std::vector<JobMode> started;
    std::vector<JobProgress> progresses;
    std::vector<JobSummary> summaries;
    std::vector<JobMode> lastQueue;
    std::vector<JobMode> dropped;
    std::vector<int> measuredRows;
    std::vector<TempoOutcome> outcomes;
    std::vector<std::pair<int, SaveOutcome>> saved;
};

inline QCoreApplication& TestApp() {
    static int argc = 1;
    static char name[] = "jobs_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Cells are formatted in the user's locale; the tests expect a decimal point.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return app;
}

// The jobs over the real audio layer and real files, shown to a recording view.
struct RealJobs {
    explicit RealJobs(int analyses = 0) {
        TestApp();
        options.ParallelAnalyses = analyses;
        controller.setView(&view);
    }
    void scan(const std::filesystem::path& folder) {
        controller.scanFolder(platform::DecodeFileName(folder.native()));
        controller.waitForJob();
    }
    void save() {
        controller.saveBpm();
        controller.waitForJob();
    }

    FileListModel list;
    Options options; // auto scan on
    audio::AudioEngine engine;
    RecordingView view;
    JobController controller{list, options, engine};
};

class JobFixture : public ::testing::Test {
protected:
    JobFixture() {
        TestApp();
        options.AutoScan = false;
        controller.setView(&view);
    }

    QString folder() const { return platform::DecodeFileName(dir.path().native()); }
    QString pathOf(const std::string& name) const {
        return platform::DecodeFileName((dir.path() / name).native());
    }
    void writeFile(const std::string& name, const std::string& bytes = "not audio") const {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }
    // Lists `folder` with a scan job and waits for it.
    void scan(const QString& where) {
        controller.scanFolder(where);
        controller.waitForJob();
    }
    QStringList column(int column) const {
        QStringList cells;
        for (int row = 0; row < list.rowCount(); ++row)
            cells << list.cell(row, column);
        return cells;
    }
    // Runs the UI thread's event loop until `done` or a few seconds have passed.
    static bool spinUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    testsupport::TempDir dir;
    SlowAudio audio;
    FileListModel list;
    Options options;
    RecordingView view;
    std::vector<int>& measuredRows = view.measuredRows;
    JobController controller{list, options, audio};
};

} // namespace cadmira::jobs::testing
