#include "jobs/job_controller.h"

#include "jobs/file_list_model.h"
#include "jobs/ui_handoff.h"
#include "jobs/worker_thread.h"
#include "platform/message_box.h"

#include <QWidget>

namespace cadmira::jobs {

JobController::JobController(FileListModel& list, const Options& options,
                             audio::AudioLibrary& audio, QObject* parent)
    : QObject(parent), list_(list), handoff_(std::make_unique<UiHandoff>()),
      tags_(DefaultRowTagAccess()), env_{*handoff_, list,  options, audio,
                                         messages_, tags_, {},      {}} {
    messages_.audioError = [this](const QString& message, int errorCode) {
        platform::MessageBoxRequest box;
        box.owner = messageOwner_;
        box.icon = QMessageBox::Warning;
        box.caption = QStringLiteral("Error");
        box.text = message + QStringLiteral("\n\nBASS error Code: ") + QString::number(errorCode);
        platform::ShowMessageBox(box);
    };
    messages_.plain = [this](const QString& text) {
        platform::MessageBoxRequest box;
        box.owner = messageOwner_;
        box.text = text;
        platform::ShowMessageBox(box);
    };
}

JobController::~JobController() {
    pending_.reset();
    stopAndWait();
}

void JobController::setMessages(JobMessages messages) {
    messages_ = std::move(messages);
}
void JobController::setMessageOwner(QWidget* owner) {
    messageOwner_ = owner;
}
void JobController::setRowTagAccess(RowTagAccess access) {
    tags_ = std::move(access);
}
void JobController::setSavedObserver(std::function<void(int, std::uint16_t)> observer) {
    env_.saved = std::move(observer);
}
void JobController::setMeasuredObserver(std::function<void(int, float)> observer) {
    env_.measured = std::move(observer);
}

bool JobController::isBusy() const {
    return (worker_ && worker_->started() && !worker_->ended()) || pending_.has_value();
}

void JobController::treeSelectionChanged(const QString& folder) {
    startJob({JobMode::ScanFolder, folder, true});
}

void JobController::scanFolder(const QString& folder) {
    startJob({JobMode::ScanFolder, folder, false});
}

void JobController::detectBpm() {
    startJob({JobMode::DetectBpm, currentFolder_, false});
}
void JobController::saveBpm() {
    startJob({JobMode::SaveBpm, currentFolder_, false});
}

void JobController::refresh() {
    if (list_.rowCount() > 0)
        treeSelectionChanged(currentFolder_);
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

void JobController::startJob(Request request) {
    jobMode_ = request.mode;
    if (request.mode == JobMode::ScanFolder)
        currentFolder_ = request.folder;
    if (worker_) {
        worker_->requestInterruption();
        if (handoff_->servingRequest()) {
            // We are inside the running job's own request: it cannot end before we
            // return. Start this request once it has ended.
            pending_ = std::move(request);
            return;
        }
        waitForWorkerEnd();
        worker_.reset();
        if (pending_) {
            // A request made while we waited supersedes this one.
            request = std::move(*pending_);
            pending_.reset();
            jobMode_ = request.mode;
        }
    }
    const JobMode mode = request.mode;
    const QString folder = request.folder;
    worker_ = std::make_unique<T>(
        [this, mode, folder](const std::function<bool()>& stopRequested) {
            JobRunner runner(env_, stopRequested);
            runner.run(mode, folder);
        },
        [this, generation = jobCount_ + 1] {
            handoff_->wake();
            QMetaObject::invokeMethod(
                this, [this, generation] { onWorkerEnded(generation); }, Qt::QueuedConnection);
        });
    if (!(request.fromTree && jobCount_ == 0))
        worker_->resume();
    ++jobCount_;
}

void JobController::waitForWorkerEnd() {
    if (!worker_ || !worker_->started())
        return;
    T& worker = *worker_;
    handoff_->serveUntil([&worker] { return worker.ended(); });
    worker.wait();
}

void JobController::onWorkerEnded(std::int32_t generation) {
    if (generation != jobCount_)
        return; // a worker already released by a later request
    if (pending_ && !handoff_->servingRequest() && worker_ && worker_->ended()) {
        Request request = std::move(*pending_);
        pending_.reset();
        startJob(std::move(request));
    }
    emit jobEnded();
}

bool JobController::stopAndWait() {
    pending_.reset();
    if (!worker_)
        return true;
    worker_->requestInterruption();
    if (handoff_->servingRequest())
        return false;
    waitForWorkerEnd();
    return true;
}

void JobController::waitForJob() {
    for (;;) {
        waitForWorkerEnd();
        // A deferred request starts when the ended worker reports; run it too.
        if (!pending_)
            return;
        Request request = std::move(*pending_);
        pending_.reset();
        startJob(std::move(request));
    }
}

} // namespace cadmira::jobs
