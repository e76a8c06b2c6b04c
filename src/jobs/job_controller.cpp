/*
 * Runs list jobs one at a time on a worker and decides what becomes of requests made meanwhile. A
 * scan drops the queue and replaces the running job; a request of the running mode restarts it;
 * other modes wait in queue_. startJob ends the old worker, reports it and builds the next one,
 * while the worker's end comes back as a queued call to onWorkerEnded, which picks what follows.
 * When the running job's own request is being served, nothing here may wait for that job, so a
 * replacement is parked in replacement_.
 */
#include "jobs/job_controller.h"

#include "jobs/file_list_model.h"
#include "jobs/ui_handoff.h"
#include "jobs/worker_thread.h"

#include <algorithm>
#include <utility>

namespace cadmira::jobs {

JobController::JobController(FileListModel& list, const Options& options,
                             audio::AudioLibrary& audio, QObject* parent)
    : QObject(parent), list_(list), options_(options), audio_(audio),
      handoff_(std::make_unique<UiHandoff>()), tags_(DefaultRowTagAccess()) {}

JobController::~JobController() {
    // Whoever showed the job may be half gone by now.
    view_ = &nullView_;
    stopAndWait();
}

void JobController::setView(JobView* view) {
    // view_ is thereby never null and is called unchecked. A job already started keeps the view it
    // captured in startJob.
    view_ = view != nullptr ? view : &nullView_;
}

void JobController::setRowTagAccess(RowTagAccess access) {
    tags_ = std::move(access);
}

bool JobController::running() const {
    // A worker that was built but not resumed does not count as running.
    return worker_ && worker_->started() && !worker_->ended();
}

bool JobController::isBusy() const {
    return running() || replacement_.has_value() || !queue_.empty();
}

std::vector<JobMode> JobController::queued() const {
    std::vector<JobMode> modes;
    for (const Request& waiting : queue_)
        modes.push_back(waiting.mode);
    return modes;
}

void JobController::treeSelectionChanged(const QString& folder) {
    request({JobMode::ScanFolder, folder, true});
}

void JobController::scanFolder(const QString& folder) {
    request({JobMode::ScanFolder, folder, false});
}

void JobController::listFiles(const QStringList& paths) {
    request({JobMode::ScanFolder, {}, false, std::vector<QString>(paths.begin(), paths.end())});
}

void JobController::detectBpm() {
    request({JobMode::DetectBpm});
}

void JobController::saveBpm() {
    request({JobMode::SaveBpm});
}

void JobController::refresh() {
    if (list_.rowCount() == 0)
        return;
    Request again = lastScan_;
    again.fromTree = true; // as the tree's change handler would ask
    request(std::move(again));
}

void JobController::selectAll() {
    list_.checkAll();
}
void JobController::unselectAll() {
    list_.uncheckAll();
}
void JobController::invert() {
    list_.invertChecks();
}

void JobController::request(Request request) {
    if (request.mode == JobMode::ScanFolder) {
        // Whatever waited was meant for the rows this scan replaces.
        dropQueue();
        if (running())
            replaceWith(std::move(request));
        else
            startJob(std::move(request));
        return;
    }
    if (!running()) {
        // Example: Save waits and Detect is asked for. The queue becomes Save, Detect, and Save
        // starts first, so the order of asking is kept.
        if (queue_.empty()) {
            startJob(std::move(request));
        } else {
            // The last job ended a moment ago and what waited for it has not started.
            enqueue(std::move(request));
            startNextQueued();
        }
        return;
    }
    if (request.mode == jobMode_)
        replaceWith(std::move(request)); // starts over from the first row
    else
        enqueue(std::move(request));
}

void JobController::replaceWith(Request request) {
    worker_->requestInterruption();
    // A later request made in the same situation overwrites the parked one.
    if (handoff_->servingRequest()) {
        // We are inside the running job's own request: it cannot end before we
        // return. Start this request once it has ended.
        replacement_ = std::move(request);
        return;
    }
    startJob(std::move(request));
}

void JobController::enqueue(Request request) {
    // One waiting request per mode is enough, as rows are read when the job starts, not when it is
    // asked for.
    const bool waiting = std::any_of(queue_.begin(), queue_.end(), [&](const Request& other) {
        return other.mode == request.mode;
    });
    if (!waiting)
        queue_.push_back(std::move(request));
    view_->queueChanged(queued());
}

void JobController::dropQueue() {
    if (queue_.empty())
        return;
    // Taken before the clear, since the view is told which modes were lost.
    const std::vector<JobMode> dropped = queued();
    queue_.clear();
    view_->requestsDropped(dropped);
    view_->queueChanged({});
}

bool JobController::startNextQueued() {
    if (queue_.empty())
        return false;
    Request next = std::move(queue_.front());
    queue_.pop_front();
    view_->queueChanged(queued());
    startJob(std::move(next));
    return true;
}

void JobController::adopt(const Request& request) {
    jobMode_ = request.mode;
    if (request.mode == JobMode::ScanFolder)
        lastScan_ = request;
}

bool JobController::startReplacement() {
    // Emptied before the start: startJob looks at replacement_ after its wait and would take this
    // same request again.
    std::optional<Request> next = std::exchange(replacement_, std::nullopt);
    if (next)
        startJob(std::move(*next));
    return next.has_value();
}

void JobController::startJob(Request request) {
    adopt(request);
    if (worker_) {
        worker_->requestInterruption();
        waitForWorkerEnd();
        // Needs the old worker_ and summary_, so it comes before both are replaced.
        reportEnded();
        worker_.reset();
        // A request made while we waited supersedes this one.
        if (std::optional<Request> next = std::exchange(replacement_, std::nullopt)) {
            request = std::move(*next);
            // Repeated so that jobMode_ describes the job that really starts.
            adopt(request);
        }
    }
    stoppedByUser_ = false;
    // Shared with the worker's function, which uses it after startJob has returned.
    auto job = std::make_shared<JobRequest>();
    job->mode = request.mode;
    job->folder = request.folder;
    job->files = request.files;
    if (request.mode == JobMode::DetectBpm || request.mode == JobMode::SaveBpm)
        job->rows = list_.snapshot();
    // A job over many folders: files dropped from several, or a folder with every folder
    // below it.
    const bool manyFolders = request.mode == JobMode::ScanFolder &&
                             (request.files.has_value() || options_.IncludeSubfolders);
    // saveAsMeasured_ applies to scans and detection alike; the SaveEachMeasured option counts
    // just for a scan over many folders. A Save job gets false.
    job->saveAsMeasured =
        (request.mode == JobMode::ScanFolder || request.mode == JobMode::DetectBpm) &&
        (saveAsMeasured_ || (manyFolders && options_.SaveEachMeasured));
    summary_ = std::make_shared<JobSummary>();
    summary_->mode = request.mode;
    const int analyses = AnalysesFor(options_.ParallelAnalyses);
    worker_ = std::make_unique<T>(
        [this, job, summary = summary_, analyses,
         view = view_](const std::function<bool()>& stopRequested) {
            const JobEnvironment env{*handoff_, list_, options_,  audio_,
                                     *view,     tags_, problems_, analyses};
            // Two ways to stop: interrupting this one worker, or cancelAll's flag.
            JobRunner runner(
                env, [this, &stopRequested] { return stopRequested() || cancelled_.load(); },
                *summary);
            runner.run(*job);
        },
        [this, generation = jobCount_ + 1] {
            // Lets a waitForWorkerEnd in progress notice the end. The follow-up is queued so that
            // it runs in the controller's thread; its generation equals jobCount_ after the
            // increment below.
            handoff_->wake();
            QMetaObject::invokeMethod(
                this, [this, generation] { onWorkerEnded(generation); }, Qt::QueuedConnection);
        });
    // The first request, if it comes from the tree, is adopted but its worker is not resumed.
    // lastScan_ is set, so refresh can run that scan later.
    const bool suspended = request.fromTree && jobCount_ == 0;
    ++jobCount_;
    if (suspended) {
        endReported_ = true; // it never runs, so there is nothing to report
        return;
    }
    endReported_ = false;
    worker_->resume();
    view_->jobStarted(request.mode);
    emit busyChanged(true);
}

void JobController::waitForWorkerEnd() {
    // A worker that was not started would not end, and the wait would hang.
    if (!worker_ || !worker_->started())
        return;
    T& worker = *worker_;
    // The job's requests must be served during the wait; blocking here while the job waits for an
    // answer would stop both.
    handoff_->serveUntil([&worker] { return worker.ended(); });
    worker.wait();
}

void JobController::reportEnded() {
    // Several paths lead here for the same job; endReported_ lets the view hear of it once.
    if (endReported_ || !worker_ || !worker_->ended())
        return;
    endReported_ = true;
    view_->jobEnded(*summary_);
}

void JobController::onWorkerEnded(std::int32_t generation) {
    if (generation != jobCount_ || !worker_ || !worker_->ended())
        return; // a worker already released by a later request
    if (handoff_->servingRequest()) {
        emit jobEnded();
        return;
    }
    // stop() clears replacement_, so a replacement found here was asked for later and goes ahead.
    // The queue moves on only without a stop or cancel. If a new job starts, startJob has already
    // reported the old one, and the controller stays busy.
    if (!startReplacement() && (stoppedByUser_ || cancelled_.load() || !startNextQueued())) {
        dropQueue();
        reportEnded();
        emit busyChanged(false);
    }
    emit jobEnded();
}

void JobController::stop() {
    stoppedByUser_ = true;
    replacement_.reset();
    dropQueue();
    if (worker_)
        worker_->requestInterruption();
}

bool JobController::stopAndWait() {
    stop();
    if (!worker_)
        return true;
    // The job waits for our answer, so waiting for it here would not end; the stop request stands.
    if (handoff_->servingRequest())
        return false;
    waitForWorkerEnd();
    reportEnded();
    return true;
}

void JobController::waitForJob() {
    for (;;) {
        waitForWorkerEnd();
        // What waited for the ended worker starts when it reports; run it too.
        if (startReplacement() || (!stoppedByUser_ && !cancelled_.load() && startNextQueued()))
            continue;
        reportEnded();
        return;
    }
}

void JobController::cancelAll() {
    // Neither the queue nor the view is touched. startJob does not clear the flag, so a job
    // started later sees the stop from its beginning.
    cancelled_.store(true);
    handoff_->wake();
}

} // namespace cadmira::jobs
