#pragma once
// The main window's side of a job: its message boxes, owned by the window, each with a
// way to skip the rest of its kind for the job, and its progress in the status bar.

#include "jobs/job_view.h"
#include "platform/options.h"

class QWidget;

namespace cadmira::platform {
struct MessageBoxRequest;
}

namespace cadmira::app {

class JobProgressPanel;

// The load failure box's message and the save failure box's text: its message, then
// why the save failed.
inline constexpr char kFileNotLoadedMessage[] = "Selected file couldnt be loaded!";
QString SaveFailedMessage(const QString& path, id3v2::TagResult result);
// The check box under a job's message boxes: ticked, jobs stop for no further failure
// and list them instead (the "ListProblems" option, kept for the next jobs too).
inline constexpr char kListProblemsInstead[] = "Don't stop for files like this; list them";
// The load failure box's text: its message and code, the file, then why.
QString FileNotLoadedMessage(const QString& path, int audioError);

class WindowJobView : public jobs::JobView {
public:
    // `options` (may be null) is where the box's check box turns ListProblems on.
    WindowJobView(QWidget& owner, JobProgressPanel& panel, Options* options = nullptr);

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
    Options* options_;

    // Shows the box with the check box; true when the job is to ask again.
    bool ask(platform::MessageBoxRequest& box);
};

} // namespace cadmira::app
