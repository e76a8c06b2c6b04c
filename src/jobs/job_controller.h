#pragma once
// Starts, stops and releases the worker, keeps the requests that wait for it, and
// carries its requests over to the UI thread. The window calls its slots (folder
// selected, Detect BPM, Save BPM, Refresh, Stop, the check commands) and
// stopAndWait() before it releases the audio layer; cadmira-cli drives it the same
// way from its main thread.
//
// One worker at a time. A new folder (or Refresh) sets the running worker's stop flag,
// waits until it ends (serving its list requests and message boxes meanwhile),
// releases it and starts the scan; requests that were waiting are dropped, since they
// were for the old rows. Detect during a Detect, or Save during a Save, starts over
// from the first row the same way. Any other Detect or Save asked for while a job runs
// waits for that job to end and then runs, so a listing or a measuring run in progress
// is never cut short and never covered in part. A request made while a job's message
// box is open (so the UI thread cannot wait for that job) takes effect as soon as the
// job has ended. Stop ends the running job after the files in hand and drops the
// waiting requests.

#include "jobs/job_environment.h"
#include "jobs/job_runner.h"
#include "jobs/job_view.h"
#include "jobs/problem_list.h"

#include <QObject>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace cadmira::jobs {

class FileListModel;
class T;
class UiHandoff;

class JobController : public QObject {
    Q_OBJECT
public:
    // `list`, `options` and `audio` outlive the controller.
    JobController(FileListModel& list, const Options& options, audio::AudioLibrary& audio,
                  QObject* parent = nullptr);
    ~JobController() override;

    // Where boxes, progress and outcomes go (nullptr: nowhere). The view outlives the
    // controller or is unset first.
    void setView(JobView* view);
    void setRowTagAccess(RowTagAccess access);
    // Every later scan and Detect BPM saves each file as soon as it is measured (the
    // command line's scan --save). The window leaves this off: there only a job over
    // files from many folders does so, when the user's option says so.
    void setSaveAsMeasured(bool on) { saveAsMeasured_ = on; }

    // The files the jobs could not handle since the last scan, with the reasons.
    ProblemList& problems() { return problems_; }

    JobMode jobMode() const { return jobMode_; }
    std::int32_t jobCount() const { return jobCount_; }
    // The folder of the last scan request ("" before the first, or for a file list).
    QString currentFolder() const { return lastScan_.folder; }
    // True while a worker is running its job or a request is waiting for one.
    bool isBusy() const;
    // The requests waiting for the running job, in the order they will run.
    std::vector<JobMode> queued() const;

public slots:
    // The folder tree's selection changed. The tree's very first change (made
    // while it fills itself at start-up) creates a worker that never runs, so no
    // folder is scanned until the user picks one.
    void treeSelectionChanged(const QString& folder);
    // Scans `folder` now (the first request included).
    void scanFolder(const QString& folder);
    // Lists these files as a scan lists a folder's (tags read, measured with auto scan
    // on), in this order, whatever their names; Refresh lists them again.
    void listFiles(const QStringList& paths);
    void detectBpm();
    void saveBpm();
    // Scans the current folder again; nothing when the list is empty.
    void refresh();
    // Ends the running job after the files in hand and drops the waiting requests.
    void stop();
    void selectAll();
    void unselectAll();
    void invert();

public:
    // Stops the running job after the files in hand and waits until it has ended,
    // serving its requests meanwhile. False when that cannot be done because the
    // UI thread is inside one of that job's requests (the stop flag is set all the
    // same).
    bool stopAndWait();
    // Waits until the running job and the requests waiting for it have run; for
    // cadmira-cli and tests.
    void waitForJob();
    // Stops the running job and every later one. Safe from any thread (a signal
    // handler's thread, for one).
    void cancelAll();

signals:
    // A worker's job is over (emitted on the UI thread).
    void jobEnded();
    // A job started, or the last one ended with nothing waiting.
    void busyChanged(bool busy);

private:
    struct Request {
        JobMode mode = JobMode::None;
        QString folder{};
        bool fromTree = false;
        std::optional<std::vector<QString>> files{}; // a list instead of the folder
    };
    void request(Request request);
    bool running() const;
    void replaceWith(Request request);
    void enqueue(Request request);
    void dropQueue();
    bool startNextQueued();
    void startJob(Request request);
    // Makes `request` the current job's: its mode, and for a scan what Refresh repeats.
    void adopt(const Request& request);
    // Starts the request made while the UI thread could not wait; false when none was.
    bool startReplacement();
    void waitForWorkerEnd();
    void reportEnded();
    void onWorkerEnded(std::int32_t generation);

    FileListModel& list_;
    const Options& options_;
    audio::AudioLibrary& audio_;
    std::unique_ptr<UiHandoff> handoff_;
    RowTagAccess tags_;
    ProblemList problems_;
    JobView nullView_;
    JobView* view_ = &nullView_;

    JobMode jobMode_ = JobMode::None;
    std::int32_t jobCount_ = 0;
    Request lastScan_; // what Refresh scans again
    std::unique_ptr<T> worker_;
    std::shared_ptr<JobSummary> summary_; // the current worker's, filled in by its job
    bool endReported_ = true;             // the view was told the current worker ended
    bool stoppedByUser_ = false;
    std::optional<Request> replacement_; // starts as soon as the running job has ended
    std::deque<Request> queue_;          // start one after the other once it has ended
    std::atomic<bool> cancelled_{false};
    bool saveAsMeasured_ = false;
};

} // namespace cadmira::jobs
