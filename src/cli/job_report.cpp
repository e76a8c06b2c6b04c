/*
 * Receives a job's callbacks, turns failures into stderr lines and keeps the measured and saved
 * outcomes by row. Each row callback reports a failure first and calls done() last, which hands
 * the row to rowDone when that is set. Error lines and the progress line share stderr, so every
 * error clears the progress line before it prints.
 */
#include "cli/job_report.h"

#include "cli/path_arguments.h"
#include "cli/text_output.h"
#include "id3v2/result_codes.h"
#include "id3v2/result_text.h"
#include "jobs/failure_texts.h"
#include "jobs/file_list_model.h"
#include "jobs/time_left.h"
#include "platform/directory_listing.h"

#include <cstdio>
#include <iostream>

namespace cadmira::cli {

namespace {

const char* PhaseName(jobs::JobPhase phase) {
    switch (phase) {
    case jobs::JobPhase::Listing:
        return "scan";
    case jobs::JobPhase::Measuring:
        return "measure";
    case jobs::JobPhase::Saving:
        return "save";
    }
    // Reached only for a value outside the three phases; the progress line then starts with the
    // counts.
    return "";
}

// The error line for a file the audio layer could not open: the path, the reason in
// words and the layer's error code.
std::string AudioLoadError(const QString& path, int errorCode) {
    return PathForOutput(path) +
           ": could not be loaded as audio: " + jobs::DescribeAudioError(errorCode).toStdString() +
           " (audio error code " + std::to_string(errorCode) + ")";
}

} // namespace

void ProgressLine::show(const jobs::JobProgress& progress) {
    if (!enabled_)
        return;
    std::string name = ForTerminal(PathForOutput(platform::FileNamePart(progress.currentFile)));
    // Keeps the end of a long name, where the extension is: a name of 60 bytes loses its first 13
    // and becomes "..." plus 47, which is 50 again.
    if (name.size() > 50)
        name = "..." + name.substr(name.size() - 47);
    std::string left;
    if (const auto seconds = jobs::SecondsLeft(progress))
        left = ", " + jobs::TimeLeftText(*seconds).toStdString();
    // The carriage return goes back to the first column and ESC[K erases the old text, so a
    // shorter line leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[K%s %d/%d%s %s", PhaseName(progress.phase), progress.done,
                 progress.total, left.c_str(), name.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    // Without a line on screen nothing is written, so repeated calls and the one in the destructor
    // do no harm.
    if (enabled_ && shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

CliJobView::CliJobView(const jobs::FileListModel& list, bool progressLine)
    : list_(list), progress_(progressLine) {}

void CliJobView::error(const std::string& line) {
    progress_.clear();
    // The line names a file: its control characters must not reach the terminal.
    std::cerr << ForTerminal(line) << '\n';
    // Never reset, so one error in any phase decides anyFailed() for the whole run.
    failed_ = true;
}

bool CliJobView::fileNotLoaded(const QString& path, int audioError) {
    error(AudioLoadError(path, audioError));
    return true;
}

bool CliJobView::saveFailed(const QString& path, id3v2::TagResult result) {
    error(PathForOutput(path) + ": could not save the tag: " + id3v2::DescribeTagFailure(result) +
          " (result " + Hex(result, 4) + ")");
    return true;
}

void CliJobView::jobProgress(const jobs::JobProgress& progress) {
    progress_.show(progress);
}

void CliJobView::jobEnded(const jobs::JobSummary& /*summary*/) {
    progress_.clear();
}

void CliJobView::rowListed(int row, const jobs::ListedFile& file) {
    // A file whose tag cannot be read because the file itself cannot be opened or read
    // (not one without a tag) is an error of the run.
    const id3v2::TagResult result = file.tag.loadResult;
    // Only the masked part is compared, while the message prints the full result. The local name
    // hides the method error(), hence this-> in the call below.
    const id3v2::TagResult error = result & id3v2::kErrorMask;
    if (reportTagErrors &&
        (error == id3v2::kErrorFileOpen || error == id3v2::kErrorRead || error == id3v2::kErrorIo))
        this->error(PathForOutput(file.path) +
                    ": the tag could not be read: " + std::string(id3v2::DescribeTagError(result)) +
                    " (result " + Hex(result, 4) + ")");
    done(row, jobs::JobPhase::Listing);
}

void CliJobView::rowMeasured(int row, const jobs::TempoOutcome& outcome) {
    measured_[row] = outcome;
    // A file that was not loaded gets no line here; fileNotLoaded words that failure, and two
    // lines for one file would be misleading.
    if (outcome.failed() && outcome.loaded)
        error(PathForOutput(list_.cell(row, jobs::FileListModel::Filepath)) +
              ": could not be measured: " + jobs::DescribeAudioError(outcome.error).toStdString() +
              " (audio error code " + std::to_string(outcome.error) + ")");
    done(row, jobs::JobPhase::Measuring);
}

void CliJobView::rowSaved(int row, const jobs::SaveOutcome& outcome) {
    // Stored before done() runs, so a rowDone callback already finds this row in saved().
    saved_[row] = outcome;
    // Only the two skipped states print here; a failed write has its own line in saveFailed.
    if (outcome.status == jobs::SaveStatus::SkippedMeasurementFailed)
        error(PathForOutput(list_.cell(row, jobs::FileListModel::Filepath)) +
              ": not saved: its tempo could not be measured");
    else if (outcome.status == jobs::SaveStatus::SkippedNotMeasuredYet)
        error(PathForOutput(list_.cell(row, jobs::FileListModel::Filepath)) +
              ": not saved: its tempo was not measured");
    done(row, jobs::JobPhase::Saving);
}

} // namespace cadmira::cli
