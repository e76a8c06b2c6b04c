#pragma once
// The jobs' steps, run on the worker: the folder scan (listing, and measuring the new
// rows as they are listed), Detect BPM and Save BPM. Files are read, measured and
// written on a pool of threads; their outcomes come back in list order and reach the
// list in batches through the UI hand-off, where they are formatted for display.
//
// A row's check mark is read when its file is started, so a row unchecked while the job
// runs is neither measured nor written. A file that fails is listed in the problems
// with the reason; unless the user chose to list them only, the job also asks the view
// (a message box) and starts no further file until the answer is in.

#include "jobs/hold_gate.h"
#include "jobs/job_environment.h"
#include "jobs/job_types.h"
#include "jobs/problem_list.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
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
        bool holdsTagBpm = false; // the row's tag holds a BPM (a scan's rows)
    };
    // Lists the folder (or the files) and measures each new row as it is listed.
    void scan(const JobRequest& request);
    void measure(const std::vector<RowSnapshot>& rows);
    void save(const std::vector<RowSnapshot>& rows);
    // The measuring run over `targets`, which may still grow while `grow` says so.
    void measureTargets(const std::deque<MeasureTarget>& targets,
                        const std::function<bool(int& count)>& grow);

    // The rows of a Detect or Save checked as it starts: the phase's first total.
    int countCheckedRows(const std::vector<RowSnapshot>& rows);
    // Row i of a Detect or Save is started (or left out) when its check mark says so
    // now; keeps the phase's total in step with the check marks.
    bool startRow(const std::vector<RowSnapshot>& rows, std::size_t i);
    // A row unchecked between its start and its turn on a thread: it no longer counts.
    void rowLeftOut(std::size_t i);
    // True when failures are to be asked about in a box (rather than only listed).
    bool boxesWanted(bool moreBoxes) const { return moreBoxes && !options_.ListProblems; }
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
    void askView(bool& moreBoxes, int task, const std::function<bool()>& ask);
    void addProblem(RowKey key, const QString& path, const QString& what, const QString& why);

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
        bool skipped = false;   // auto scan was turned off before the file's turn
        bool unchecked = false; // the row was unchecked before its file's turn
        TempoOutcome outcome;
        std::optional<SaveOutcome> saved; // saved as soon as it was measured
    };
    struct Saved {
        RowKey key = 0;
        SaveOutcome outcome;
        bool unchecked = false; // the row was unchecked before its file's turn
    };
    std::vector<Listed> listed_;
    std::vector<Measured> measured_;
    std::vector<Saved> saved_;
    struct RowProblem {
        RowKey key = 0; // 0: not a row (a folder that could not be listed)
        Problem problem;
    };
    std::vector<RowProblem> problems_;
    std::deque<MeasureTarget> toMeasure_; // rows the listing added for measuring
    bool loadBoxes_ = true;               // the user still wants the load failure box
    bool saveBoxes_ = true;
    // Pool tasks started after a failed file wait here while its box is open.
    HoldGate gate_;
    std::atomic<bool> boxesOn_{true}; // boxesWanted() for the pool threads

    // Rows of a Detect or Save that count in the phase's total.
    std::vector<char> counted_;
    // The job's rows whose check marks decide which targets run (Detect); null for a scan.
    const std::vector<RowSnapshot>* rowsOfTargets_ = nullptr;
    int measuredCount_ = 0; // measurements delivered
    bool saveAsMeasured_ = false;
    std::string run_;       // the history's run of this job's saves
    std::string runAction_; // and what the history calls it
};

} // namespace cadmira::jobs
