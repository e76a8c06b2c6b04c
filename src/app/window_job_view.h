#pragma once
// The main window's side of a job: its message boxes, owned by the window, each with a
// way to skip the rest of its kind for the job, and its progress in the status bar.

#include "jobs/job_view.h"

class QWidget;

namespace cadmira::app {

class JobProgressPanel;

// The load failure box's message and the save failure box's text: its message, then
// why the save failed.
inline constexpr char kFileNotLoadedMessage[] = "Selected file couldnt be loaded!";
QString SaveFailedMessage(const QString& path, id3v2::TagResult result);
// The check box under a job's message boxes.
inline constexpr char kSkipFurtherBoxes[] = "Skip further messages like this in this job";

class WindowJobView : public jobs::JobView {
public:
    WindowJobView(QWidget& owner, JobProgressPanel& panel);

    bool fileNotLoaded(const QString& path, int audioError) override;
    bool saveFailed(const QString& path, id3v2::TagResult result) override;
    void jobStarted(jobs::JobMode mode) override;
    void jobProgress(const jobs::JobProgress& progress) override;
    void jobEnded(const jobs::JobSummary& summary) override;
    void queueChanged(const std::vector<jobs::JobMode>& queued) override;
    void requestsDropped(const std::vector<jobs::JobMode>& dropped) override;

private:
    QWidget& owner_;
    JobProgressPanel& panel_;
};

} // namespace cadmira::app
