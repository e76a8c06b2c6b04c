#include "app/window_job_view.h"

#include "app/audio_startup.h"
#include "app/job_progress_panel.h"
#include "id3v2/result_text.h"
#include "platform/message_box.h"

#include <QWidget>
#include <string_view>

namespace cadmira::app {

QString SaveFailedMessage(const QString& path, id3v2::TagResult result) {
    const std::string_view reason = id3v2::DescribeTagError(result);
    QString why = QString::fromLatin1(reason.data(), static_cast<qsizetype>(reason.size()));
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    // The box as it always read, then why.
    return QStringLiteral("Error! Could not save Tag in \"%1\"!").arg(path) +
           QStringLiteral("\r\n\r\n%1 (tag result %2).").arg(why).arg(result);
}

WindowJobView::WindowJobView(QWidget& owner, JobProgressPanel& panel)
    : owner_(owner), panel_(panel) {}

bool WindowJobView::fileNotLoaded(const QString& path, int audioError) {
    bool skipFurther = false;
    platform::MessageBoxRequest box;
    box.owner = &owner_;
    box.icon = QMessageBox::Warning;
    box.caption = QStringLiteral("Error");
    // The box as it always read, and then which file it is about.
    box.text = BassErrorText(QString::fromLatin1(kFileNotLoadedMessage), audioError) +
               QStringLiteral("\r\n\r\n") + path;
    box.checkBoxText = QString::fromLatin1(kSkipFurtherBoxes);
    box.checkBoxChecked = &skipFurther;
    platform::ShowMessageBox(box);
    return !skipFurther;
}

bool WindowJobView::saveFailed(const QString& path, id3v2::TagResult result) {
    bool skipFurther = false;
    platform::MessageBoxRequest box;
    box.owner = &owner_;
    box.caption = owner_.windowTitle();
    box.text = SaveFailedMessage(path, result);
    box.checkBoxText = QString::fromLatin1(kSkipFurtherBoxes);
    box.checkBoxChecked = &skipFurther;
    platform::ShowMessageBox(box);
    return !skipFurther;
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
