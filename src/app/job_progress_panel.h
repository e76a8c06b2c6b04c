#pragma once
// The running job in the status bar, where desktop programs show it: a line saying what
// is being done (the file in hand, the time left, the failures so far, what waits for
// the job) beside a progress bar counting done/total files. Idle, the line keeps the
// last job's result and the bar is hidden. The line takes the room the status bar has
// left and shortens its text to fit, so the bar and the other panels are never cut.

#include "jobs/job_types.h"

#include <QWidget>
#include <vector>

class QLabel;
class QProgressBar;

namespace cadmira::app {

// "Detect BPM", "Save BPM", "Scan".
QString JobModeName(jobs::JobMode mode);

class JobProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit JobProgressPanel(QWidget* parent = nullptr);

    void showStarted(jobs::JobMode mode);
    void showProgress(const jobs::JobProgress& progress);
    void showQueued(const std::vector<jobs::JobMode>& queued);
    void showDropped(const std::vector<jobs::JobMode>& dropped);
    void showEnded(const jobs::JobSummary& summary);
    // A word for the user after the job's line (a folder that was not found), until
    // the next job starts.
    void showNote(const QString& note);

    // The whole line, with the file name not shortened.
    [[nodiscard]] QString text() const;
    [[nodiscard]] QProgressBar* bar() const { return bar_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QString phase_;  // what the job is doing, or how the last one ended
    QString file_;   // the file in hand, shortened in the middle when space is short
    QString detail_; // time left, failures
    QString queued_; // what waits for the job
    QString dropped_;
    QString note_;
};

} // namespace cadmira::app
