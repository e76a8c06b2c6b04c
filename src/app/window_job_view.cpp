#include "app/window_job_view.h"

#include "app/audio_startup.h"
#include "app/job_progress_panel.h"
#include "id3v2/result_text.h"
#include "platform/message_box.h"

#include <QWidget>

namespace cadmira::app {

QString SaveFailedMessage(const QString& path) {
    return QStringLiteral("Error! Could not save Tag in \"%1\"!").arg(path);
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

bool WindowJobView::saveFailed(const QString& path, std::uint16_t result) {
    bool skipFurther = false;
    platform::MessageBoxRequest box;
    box.owner = &owner_;
    box.caption = owner_.windowTitle();
    // The box as it always read, then why: "another program changed the file
    // during the save" tells the user to try again, a full disk to make room.
    const std::string_view reason = id3v2::DescribeTagError(result);
    box.text = SaveFailedMessage(path) + QStringLiteral("\r\n\r\n") +
               QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())) +
               QStringLiteral(" (result %1).").arg(result);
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
