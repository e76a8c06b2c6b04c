#pragma once
// How cadmira-cli follows a job: the failures go to stderr as they come, in list
// order, with the file name and the reason; on a terminal a progress line with the
// time left is rewritten in place on stderr; stdout stays for the results, which
// are collected here per row and printed when the jobs are over.

#include "jobs/job_view.h"

#include <QString>
#include <functional>
#include <map>

namespace cadmira::jobs {
class FileListModel;
}

namespace cadmira::cli {

// One line on stderr, rewritten in place while a job runs on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const jobs::JobProgress& progress);
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
};

class CliJobView : public jobs::JobView {
public:
    // `list` is the job's in-memory list, read for the rows' paths.
    CliJobView(const jobs::FileListModel& list, bool progressLine);

    bool fileNotLoaded(const QString& path, int audioError) override;
    bool saveFailed(const QString& path, id3v2::TagResult result) override;
    void jobProgress(const jobs::JobProgress& progress) override;
    void jobEnded(const jobs::JobSummary& summary) override;
    void rowListed(int row, const jobs::ListedFile& file) override;
    void rowMeasured(int row, const jobs::TempoOutcome& outcome) override;
    void rowSaved(int row, const jobs::SaveOutcome& outcome) override;

    // Per row, once the jobs are over.
    const std::map<int, jobs::TempoOutcome>& measured() const { return measured_; }
    const std::map<int, jobs::SaveOutcome>& saved() const { return saved_; }
    // True when some file failed (exit status 1).
    bool anyFailed() const { return failed_; }
    // Clears the progress line before other output.
    void clearProgress() { progress_.clear(); }

    // Called after each row's outcome of a phase is taken in, in list order.
    std::function<void(int row, jobs::JobPhase phase)> rowDone;
    // False when a file's audio is opened next anyway and says why it cannot be read.
    bool reportTagErrors = true;

private:
    void error(const std::string& line);
    void done(int row, jobs::JobPhase phase) {
        if (rowDone)
            rowDone(row, phase);
    }

    const jobs::FileListModel& list_;
    ProgressLine progress_;
    std::map<int, jobs::TempoOutcome> measured_;
    std::map<int, jobs::SaveOutcome> saved_;
    bool failed_ = false;
};

} // namespace cadmira::cli
