/*
 * Turns a job's callbacks into message boxes and status bar updates. The two failure callbacks
 * build a text, show it through ask() and hand its answer back to the job: true to go on asking,
 * false to stop. The other callbacks pass their data to the panel unchanged.
 */
#include "app/window_job_view.h"

#include "app/audio_startup.h"
#include "app/job_progress_panel.h"
#include "id3v2/result_text.h"
#include "jobs/failure_texts.h"
#include "platform/message_box.h"

#include <QWidget>
#include <string_view>

namespace cadmira::app {

QString SaveFailedMessage(const QString& path, id3v2::TagResult result) {
    // The view carries its own length, which is passed on below because a string_view need not end
    // in a null character.
    const std::string_view reason = id3v2::DescribeTagError(result);
    QString why = QString::fromLatin1(reason.data(), static_cast<qsizetype>(reason.size()));
    // An empty reason has no first character to change, so indexing it would be out of range.
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    // The box as it always read, then why.
    return QStringLiteral("Error! Could not save Tag in \"%1\"!").arg(path) +
           QStringLiteral("\r\n\r\n%1 (tag result %2).").arg(why).arg(result);
}

QString FileNotLoadedMessage(const QString& path, int audioError) {
    // The path is joined with + and not through arg(), so a file name holding "%1" is shown as it
    // is.
    QString why = jobs::DescribeAudioError(audioError);
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    // The box as it always read, then which file it is about and why.
    return BassErrorText(QString::fromLatin1(kFileNotLoadedMessage), audioError) +
           QStringLiteral("\r\n\r\n") + path + QStringLiteral("\r\n\r\n%1.").arg(why);
}

// Keeps references to the window and the panel and a plain pointer to the options, and owns none
// of them; all must outlive this view.
WindowJobView::WindowJobView(QWidget& owner, JobProgressPanel& panel, Options* options)
    : owner_(owner), panel_(panel), options_(options) {}

// Fills in the parts both boxes share, so callers set only caption, text and icon. The box writes
// the tick into a local variable through the pointer. The option is only ever turned on here:
// leaving the box unticked does not reset it. Without options, the return value alone carries the
// choice.
bool WindowJobView::ask(platform::MessageBoxRequest& box) {
    bool listInstead = false;
    box.owner = &owner_;
    box.checkBoxText = QString::fromLatin1(kListProblemsInstead);
    box.checkBoxChecked = &listInstead;
    platform::ShowMessageBox(box);
    if (listInstead && options_ != nullptr)
        options_->ListProblems = true;
    return !listInstead;
}

bool WindowJobView::fileNotLoaded(const QString& path, int audioError) {
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.caption = QStringLiteral("Error");
    box.text = FileNotLoadedMessage(path, audioError);
    return ask(box);
}

bool WindowJobView::saveFailed(const QString& path, id3v2::TagResult result) {
    platform::MessageBoxRequest box;
    box.caption = owner_.windowTitle();
    box.text = SaveFailedMessage(path, result);
    return ask(box);
}

void WindowJobView::jobStarted(jobs::JobMode mode) {
    panel_.showStarted(mode);
}

void WindowJobView::jobProgress(const jobs::JobProgress& progress) {
    panel_.showProgress(progress);
}

void WindowJobView::jobEnded(const jobs::JobSummary& summary) {
    panel_.showEnded(summary);
}

void WindowJobView::queueChanged(const std::vector<jobs::JobMode>& queued) {
    panel_.showQueued(queued);
}

void WindowJobView::requestsDropped(const std::vector<jobs::JobMode>& dropped) {
    panel_.showDropped(dropped);
}

} // namespace cadmira::app
