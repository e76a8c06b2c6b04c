#pragma once
// What the window (or cadmira-cli) implements to show a job: its message boxes, its
// progress and its end, and each row's outcome once the list shows it. Every call is
// made on the UI thread; while a box is open, the job waits for it. The jobs library
// itself never shows anything, so it needs no widgets.

#include "id3v2/result_codes.h"
#include "jobs/job_types.h"

#include <vector>

namespace cadmira::jobs {

class JobView {
public:
    virtual ~JobView() = default;

    // The file could not be opened for measuring (`audioError` is the audio layer's
    // code). Returns false when the user wants no more of these boxes in this job;
    // the failures are still marked in their rows and counted.
    virtual bool fileNotLoaded(const QString& /*path*/, int /*audioError*/) { return true; }
    // A checked row's tag could not be saved (`result` says why). Returns
    // false when the user wants no more of these boxes in this job.
    virtual bool saveFailed(const QString& /*path*/, id3v2::TagResult /*result*/) { return true; }

    virtual void jobStarted(JobMode /*mode*/) {}
    virtual void jobProgress(const JobProgress& /*progress*/) {}
    virtual void jobEnded(const JobSummary& /*summary*/) {}
    // The requests waiting for the running job to end, in the order they will run.
    virtual void queueChanged(const std::vector<JobMode>& /*queued*/) {}
    // Requests that were waiting and will not run: a new folder replaced the rows they
    // were for, or the user stopped the job.
    virtual void requestsDropped(const std::vector<JobMode>& /*dropped*/) {}

    // A row's outcome, after the list shows it.
    virtual void rowListed(int /*row*/, const ListedFile& /*file*/) {}
    virtual void rowMeasured(int /*row*/, const TempoOutcome& /*outcome*/) {}
    virtual void rowSaved(int /*row*/, const SaveOutcome& /*outcome*/) {}
};

} // namespace cadmira::jobs
