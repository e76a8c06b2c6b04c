// A job as the window shows it: progress in the status bar, Stop (tool bar, menu, Esc),
// requests that wait for a listing, the load failure box with its file and a way to
// skip the rest, and SIGTERM closing the window cleanly while a job runs.

#include "app/folder_pane.h"
#include "app/job_progress_panel.h"
#include "app/main_window.h"
#include "app/quit_on_signal.h"
#include "app/window_job_view.h"
#include "fakes/slow_audio.h"
#include "id3v2/result_codes.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/message_box.h"
#include "platform/settings_sandbox.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace cadmira::app {
namespace {

using jobs::FileListModel;

using audio::SlowAudio;

class JobFeedbackTest : public testing::Test {
protected:
    JobFeedbackTest()
        : boxes_([this](const platform::MessageBoxRequest& request) {
              boxes.push_back(request);
              if (request.checkBoxChecked != nullptr)
                  *request.checkBoxChecked = skipFurther;
              return QMessageBox::Ok;
          }),
          folder_(QString::fromStdString(dir_.path().string())) {}

    void AddFiles(int count) {
        for (int i = 0; i < count; ++i) {
            QFile file(folder_ + QStringLiteral("/song%1.mp3").arg(100 + i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QString PathOf(int i) const { return folder_ + QStringLiteral("/song%1.mp3").arg(100 + i); }
    static QAction* Action(TForm1& form, const char* name) {
        return form.findChild<QAction*>(QString::fromLatin1(name));
    }
    static int Measured(TForm1& form) {
        int rows = 0;
        for (int row = 0; row < form.fileList().rowCount(); ++row)
            rows += form.fileList().cell(row, FileListModel::Bpm).isEmpty() ? 0 : 1;
        return rows;
    }

    testsupport::SettingsSandbox sandbox_;
    SlowAudio audio_;
    std::vector<platform::MessageBoxRequest> boxes;
    bool skipFurther = false;
    platform::ScopedMessageBoxHandler boxes_;
    testsupport::TempDir dir_;
    QString folder_;
};

TEST_F(JobFeedbackTest, AJobShowsItsProgressAndEscStopsIt) {
    AddFiles(40);
    audio_.delayMs = 30;
    TForm1 form(audio_);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QAction* stop = Action(form, "actStopJob");
    EXPECT_FALSE(stop->isEnabled());
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("JobProgressBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    form.folders().selectFolder(folder_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Measured(form) >= 3; }, 10000));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_GE(bar->value(), 3);
    EXPECT_TRUE(form.jobProgress().text().startsWith("Measuring song1"))
        << form.jobProgress().text().toStdString();

    QTest::keyClick(form.findChild<QWidget*>(QStringLiteral("TntListView1")), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.jobs().isBusy() && !stop->isEnabled(); }, 5000));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_LT(Measured(form), 40);
    EXPECT_TRUE(form.jobProgress().text().startsWith("Stopped after"))
        << form.jobProgress().text().toStdString();
}

TEST_F(JobFeedbackTest, SaveDuringAListingIsShownWaitingAndRunsAfterIt) {
    AddFiles(20);
    audio_.delayMs = 20;
    TForm1 form(audio_);
    form.folders().selectFolder(folder_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Measured(form) >= 1; }, 10000));
    Action(form, "actSaveBPM")->trigger();
    EXPECT_TRUE(form.jobProgress().text().contains("Save BPM will run when this job is done"))
        << form.jobProgress().text().toStdString();
    EXPECT_EQ(form.jobs().jobMode(), jobs::JobMode::ScanFolder); // the listing goes on
    form.jobs().waitForJob();
    EXPECT_EQ(Measured(form), 20);
    EXPECT_EQ(form.jobs().jobMode(), jobs::JobMode::SaveBpm);
    EXPECT_FALSE(form.jobProgress().text().contains("will run"));
}

TEST_F(JobFeedbackTest, TheLoadFailureBoxNamesTheFileAndTheRestCanBeSkipped) {
    AddFiles(5);
    for (const int i : {1, 2, 4})
        audio_.failFile(PathOf(i).toStdString(), audio::kErrorFileFormat);
    skipFurther = true; // the user ticks "skip further" in the first box
    TForm1 form(audio_);
    form.folders().selectFolder(folder_);
    form.jobs().waitForJob();
    QCoreApplication::processEvents();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Selected file couldnt be loaded!\r\n\r\nBASS error Code: 41\r\n\r\n" + PathOf(1));
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_FALSE(boxes[0].checkBoxText.isEmpty());
    for (const int i : {1, 2, 4}) {
        EXPECT_EQ(form.fileList().cell(i, FileListModel::Bpm), "0");
        EXPECT_TRUE(
            form.fileList()
                .data(form.fileList().index(i, FileListModel::Bpm), FileListModel::FailedRole)
                .toBool());
    }
    EXPECT_TRUE(form.jobProgress().text().endsWith("3 failed"))
        << form.jobProgress().text().toStdString();
}

// The save failure box reads as it always did, then says why, so the user knows
// whether to make room, wait for another program or try again.
TEST_F(JobFeedbackTest, TheSaveFailureBoxSaysWhy) {
    TForm1 form(audio_);
    WindowJobView view(form, form.jobProgress());
    EXPECT_TRUE(view.saveFailed(PathOf(0), id3v2::kErrorChangedDuringSave));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error! Could not save Tag in \"" + PathOf(0) +
                                 "\"!\r\n\r\nAnother program changed the file during the "
                                 "save; it keeps that program's changes and was not saved "
                                 "(tag result 3072).");
}

TEST_F(JobFeedbackTest, SigtermClosesTheWindowOnceTheJobHasStopped) {
    AddFiles(40);
    audio_.delayMs = 30;
    TForm1 form(audio_);
    const QuitOnSignal quit(form);
    form.show();
    form.folders().selectFolder(folder_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Measured(form) >= 1; }, 10000));

    std::raise(SIGTERM); // a desktop logout
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
    EXPECT_FALSE(form.jobs().isBusy());
    EXPECT_LT(Measured(form), 40);
}

} // namespace
} // namespace cadmira::app
