#pragma once
// The jobs' steps, run on the worker: the folder scan (listing, then measuring the new
// rows), Detect BPM and Save BPM. Files are read, measured and written on a pool of
// threads; their outcomes come back in list order and reach the list in batches
// through the UI hand-off, where they are formatted for display.

#include "jobs/job_environment.h"
#include "jobs/job_types.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::jobs {

class WorkerPool;
template <class Result> struct OrderedRun;

// A request as the worker runs it.
struct JobRequest {
    JobMode mode = JobMode::None;
    QString folder; // ScanFolder: the folder whose MP3 files are listed...
    std::optional<std::vector<QString>> files; // ...or these files, in this order
    std::vector<RowSnapshot> rows;             // DetectBpm, SaveBpm: the list when the job started
    // ScanFolder, DetectBpm: each file is saved as soon as its tempo is known, so a stop
    // or a crash loses only the files in hand.
    bool saveAsMeasured = false;
};

class JobRunner {
public:
    // `stopRequested` is the worker's stop flag, read before each file is started.
    // `summary` is filled in as the job goes.
    JobRunner(const JobEnvironment& env, std::function<bool()> stopRequested, JobSummary& summary);
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    void run(const JobRequest& request);

private:
    struct MeasureTarget {
        RowKey key = 0;
        QString path;
    };
    void list(const std::optional<std::vector<QString>>& paths);
    void measure(const std::vector<MeasureTarget>& targets);
    void save(const std::vector<RowSnapshot>& rows);
    // One file's save, on a pool thread; nullopt text: the row is left alone (`why`).
    SaveOutcome saveFile(const QString& path, const std::optional<QByteArray>& text, SaveStatus why,
                         bool keepLength) const;

    // A run over this phase's files on `pool`: it stops with the job and shows what is
    // due while it waits.
    template <class Result> OrderedRun<Result> phaseRun(const WorkerPool& pool);
    // Outcomes waiting to be shown, and the progress to report with them.
    void startPhase(JobPhase phase, int total);
    void fileDone();
    // Shows what is waiting when it is due (the first outcome at once, then about ten
    // times a second), or now when `now`.
    void flush(bool now = false);
    void showListed();
    // On the UI thread: a row's save outcome, and the tag BPM it wrote.
    void showSaved(int row, const SaveOutcome& outcome);
    // Shows what is waiting, then asks the view about a failed file (a message box in the
    // window) while the job waits; `ask` says whether the user wants more of them.
    void askView(bool& moreBoxes, const std::function<bool()>& ask);

    const JobEnvironment& env_;
    std::function<bool()> stopRequested_;
    JobSummary& summary_;
    Options options_; // a copy, refreshed at every hand-off

    JobPhase phase_ = JobPhase::Listing;
    int phaseTotal_ = 0;
    int phaseDone_ = 0;
    QString currentFile_;
    std::chrono::steady_clock::time_point phaseStart_;
    std::chrono::steady_clock::time_point lastFlush_;
    bool flushed_ = false; // anything shown yet in this phase

    struct Listed {
        ListedFile file;
        bool measure = false;
    };
    struct Measured {
        RowKey key = 0;
        bool skipped = false; // auto scan was turned off before the file's turn
        TempoOutcome outcome;
        std::optional<SaveOutcome> saved; // saved as soon as it was measured
    };
    struct Saved {
        RowKey key = 0;
        SaveOutcome outcome;
    };
    std::vector<Listed> listed_;
    std::vector<Measured> measured_;
    std::vector<Saved> saved_;
    std::vector<MeasureTarget> toMeasure_; // rows the listing added for measuring
    bool loadBoxes_ = true;                // the user still wants the load failure box
    bool saveBoxes_ = true;
    bool saveAsMeasured_ = false;
    std::string run_; // the undo log's run of this job's saves
};

} // namespace cadmira::jobs
