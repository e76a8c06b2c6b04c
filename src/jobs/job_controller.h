#pragma once
// Starts, stops and releases the worker, and carries its requests over to the UI
// thread. The window calls its slots (folder selected, Detect BPM, Save BPM,
// Refresh, the check commands) and stopAndWait() before it releases the audio
// layer; cadmira-cli drives it the same way from its main thread.
//
// One worker at a time: a new request sets the running worker's stop flag, waits
// until it ends (serving its list requests and message boxes meanwhile), releases
// it and creates the next. A request made while a job's message box is open (so
// the UI thread cannot wait for that job) stops the job and starts the new one as
// soon as it has ended.

#include "jobs/job_environment.h"
#include "jobs/job_runner.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QWidget;

namespace cadmira::jobs {

class FileListModel;
class T;
class UiHandoff;

class JobController : public QObject {
    Q_OBJECT
public:
    // `list`, `options` and `audio` outlive the controller. Messages go to message
    // boxes owned by `messageOwner` until setMessages() says otherwise.
    JobController(FileListModel& list, const Options& options, audio::AudioLibrary& audio,
                  QObject* parent = nullptr);
    ~JobController() override;

    void setMessages(JobMessages messages);
    void setMessageOwner(QWidget* owner);
    void setRowTagAccess(RowTagAccess access);
    // Told on the UI thread of each measured row and its value.
    void setMeasuredObserver(std::function<void(int row, float value)> observer);
    // Told on the UI thread of each saved row and the tag result code.
    void setSavedObserver(std::function<void(int row, std::uint16_t result)> observer);

    JobMode jobMode() const { return jobMode_; }
    std::int32_t jobCount() const { return jobCount_; }
    // The folder of the last scan request ("" before the first).
    QString currentFolder() const { return currentFolder_; }
    // True while a worker is running its job.
    bool isBusy() const;

public slots:
    // The folder tree's selection changed. The tree's very first change (made
    // while it fills itself at start-up) creates a worker that never runs, so no
    // folder is scanned until the user picks one.
    void treeSelectionChanged(const QString& folder);
    // Scans `folder` now (the first request included).
    void scanFolder(const QString& folder);
    void detectBpm();
    void saveBpm();
    // Scans the current folder again; nothing when the list is empty.
    void refresh();
    void selectAll();
    void unselectAll();
    void invert();

public:
    // Stops the running job after its current item and waits until it has ended,
    // serving its requests meanwhile. False when that cannot be done because the
    // UI thread is inside one of that job's requests (the stop flag is set all the
    // same).
    bool stopAndWait();
    // Waits until the running job (if any) has ended; for cadmira-cli and tests.
    void waitForJob();

signals:
    // A worker's job is over (emitted on the UI thread).
    void jobEnded();

private:
    struct Request {
        JobMode mode = JobMode::None;
        QString folder;
        bool fromTree = false;
    };
    void startJob(Request request);
    void waitForWorkerEnd();
    void onWorkerEnded(std::int32_t generation);

    FileListModel& list_;
    std::unique_ptr<UiHandoff> handoff_;
    JobMessages messages_;
    RowTagAccess tags_;
    JobEnvironment env_;
    QPointer<QWidget> messageOwner_;

    JobMode jobMode_ = JobMode::None;
    std::int32_t jobCount_ = 0;
    QString currentFolder_;
    std::unique_ptr<T> worker_;
    std::optional<Request> pending_;
};

} // namespace cadmira::jobs
