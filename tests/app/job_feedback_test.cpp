// A job as the window shows it: progress in the status bar, Stop (tool bar, menu, Esc),
// requests that wait for a listing, the load failure box with its file and a way to
// skip the rest, and SIGTERM closing the window cleanly while a job runs.

#include "app/folder_pane.h"
#include "app/job_progress_panel.h"
#include "app/main_window.h"
#include "app/quit_on_signal.h"
#include "app/window_job_view.h"
#include "dialogs/problems_dialog.h"
#include "fakes/slow_audio.h"
#include "id3v2/result_codes.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/message_box.h"
#include "platform/settings_sandbox.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace cadmira::app {
namespace {

using jobs::FileListModel;

using audio::SlowAudio;

// Runs a real main window over slow fake audio and a temporary folder, with message boxes answered
// in code. Each test makes its files and sets the delay, the failures and the tick first, then
// builds the form and selects the folder, which starts the job. The form is local to the test, so
// it is gone before the audio it refers to.
class JobFeedbackTest : public testing::Test {
protected:
    JobFeedbackTest()
        : boxes_([this](const platform::MessageBoxRequest& request) {
              // The request is kept for the test to read, and OK is returned at once, so no modal
              // box holds up the job. The tick is written only during this call, while the box's
              // flag is there to receive it.
              boxes.push_back(request);
              if (request.checkBoxChecked != nullptr)
                  *request.checkBoxChecked = skipFurther;
              return QMessageBox::Ok;
          }),
          folder_(QString::fromStdString(dir_.path().string())) {}

    // The files are empty; the tempo comes from the fake audio. Counting from 100 keeps the names
    // at three digits, so they sort in number order and row i is PathOf(i). A failed ASSERT here
    // leaves only this helper, not the test that called it.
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
    // Counts rows with text in the BPM column. A file that failed to load shows "0" and so counts
    // as well.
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
    // Declared after boxes and skipFurther, which its handler uses, so it is destroyed before
    // them.
    platform::ScopedMessageBoxHandler boxes_;
    testsupport::TempDir dir_;
    QString folder_;
};

TEST_F(JobFeedbackTest, AJobShowsItsProgressAndEscStopsIt) {
    AddFiles(40);
    // The checks below need the job still running after three rows; without a delay all 40 files
    // could be done by then.
    audio_.delayMs = 30;
    TForm1 form(audio_);
    form.show();
    form.activateWindow();
    // Qt does not fire a window's shortcuts while it is inactive, so the Escape press below has to
    // wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QAction* stop = Action(form, "actStopJob");
    EXPECT_FALSE(stop->isEnabled());
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("JobProgressBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    form.folders().selectFolder(folder_);
    // The wait also runs the event loop, through which the window gets its updates.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Measured(form) >= 3; }, 10000));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_GE(bar->value(), 3);
    // The prefix fits every name from song100 to song139, since the job may have moved on by now.
    EXPECT_TRUE(form.jobProgress().text().startsWith("Measuring song1"))
        << form.jobProgress().text().toStdString();

    QTest::keyClick(form.findChild<QWidget*>(QStringLiteral("TntListView1")), Qt::Key_Escape);
    // Both conditions are awaited because the button may be updated later than the job ends; the
    // checks that follow read the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.jobs().isBusy() && !stop->isEnabled(); }, 5000));
    EXPECT_FALSE(bar->isVisible());
    // Fewer than 40 rows shows that the job was cut short and did not simply finish.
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
    // There is no wait between the trigger and the checks, so they see the save still queued
    // behind the listing.
    Action(form, "actSaveBPM")->trigger();
    EXPECT_TRUE(form.jobProgress().text().contains("Save BPM will run when this job is done"))
        << form.jobProgress().text().toStdString();
    EXPECT_EQ(form.jobs().jobMode(), jobs::JobMode::ScanFolder); // the listing goes on
    form.jobs().waitForJob();
    // All 20 rows are filled although the save was asked for after the first few: the listing was
    // neither cut short nor restarted.
    EXPECT_EQ(Measured(form), 20);
    EXPECT_EQ(form.jobs().jobMode(), jobs::JobMode::SaveBpm);
    EXPECT_FALSE(form.jobProgress().text().contains("will run"));
}

TEST_F(JobFeedbackTest, TheLoadFailureBoxNamesTheFileAndTheRestCanBeSkipped) {
    AddFiles(5);
    for (const int i : {1, 2, 4})
        audio_.failFile(PathOf(i).toStdString(), audio::kErrorFileFormat);
    // This has to be set before the job starts, since the handler copies it into the box's flag
    // when the first failure is shown.
    skipFurther = true; // the user ticks "skip further" in the first box
    TForm1 form(audio_);
    form.folders().selectFolder(folder_);
    form.jobs().waitForJob();
    // Delivers what the job has posted to the window but the event loop has not yet handled.
    QCoreApplication::processEvents();

    // Files 1, 2 and 4 fail, but only file 1 raises a box; the tick given there covers the other
    // two.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Selected file couldnt be loaded!\r\n\r\nBASS error Code: 41\r\n\r\n" +
                                 PathOf(1) + "\r\n\r\nNot MP3 audio or a module.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].checkBoxText, "Don't stop for files like this; list them");
    // Ticked, the setting stays on for the jobs that follow, and the rest are listed.
    EXPECT_TRUE(form.options().ListProblems);
    // The count is three, not two: the file that raised the box is listed as well.
    EXPECT_EQ(form.jobs().problems().count(), 3);
    EXPECT_EQ(form.problemsButton().text(), "3 problems");
    EXPECT_TRUE(form.problemsButton().isVisibleTo(&form));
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
    // No job runs and no file is made; the view is called directly with a path and a result code,
    // and only the text of the box is checked.
    TForm1 form(audio_);
    WindowJobView view(form, form.jobProgress());
    EXPECT_TRUE(view.saveFailed(PathOf(0), id3v2::kErrorChangedDuringSave));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error! Could not save Tag in \"" + PathOf(0) +
                                 "\"!\r\n\r\nAnother program changed the file during the "
                                 "save; it keeps that program's changes and was not saved "
                                 "(tag result 3072).");
}

// Left alone overnight on a tree of 2,000 files with 10 broken ones, the job ends by
// itself, and the Problems list names each broken file and why it failed.
TEST_F(JobFeedbackTest, AJobOverATreeEndsUnattendedAndListsEveryBrokenFile) {
    std::vector<QString> broken;
    for (int folder = 0; folder < 20; ++folder) {
        // Zero-padded numbers make the sorted order of the paths the order they are created in,
        // which the comparison with `broken` by index relies on.
        const QString sub =
            folder_ + QStringLiteral("/artist%1/album").arg(folder, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(QDir().mkpath(sub));
        for (int i = 0; i < 100; ++i) {
            const QString path =
                sub + QStringLiteral("/track%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Takes one file from each even-numbered folder, 0 to 18: ten broken files in all.
            if (i == 37 && folder % 2 == 0) {
                audio_.failFile(path.toStdString(), audio::kErrorFileFormat);
                broken.push_back(path);
            }
        }
    }
    TForm1 form(audio_);
    // Set before the folder is selected, so that even the first failure goes to the list without a
    // box.
    form.editOptions().ListProblems = true;
    // The files lie two levels below the selected folder, so without subfolders the job would find
    // none of them.
    Action(form, "actIncludeSubfolders")->trigger();
    EXPECT_TRUE(form.options().IncludeSubfolders);
    form.folders().selectFolder(folder_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.jobs().isBusy(); }, 60000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form.fileList().rowCount(), 2000);
    EXPECT_EQ(Measured(form), 2000);

    const auto& problems = form.jobs().problems().problems();
    // An ASSERT, because the loop below indexes both lists by the same i.
    ASSERT_EQ(problems.size(), broken.size());
    for (std::size_t i = 0; i < broken.size(); ++i) {
        EXPECT_EQ(problems[i].path, broken[i]);
        EXPECT_EQ(problems[i].why,
                  "Could not be loaded: not MP3 audio or a module (audio error code 41)");
    }
    EXPECT_EQ(form.problemsButton().text(), "10 problems");
    form.showProblems();
    auto* table = form.findChild<QTableView*>(QStringLiteral("lvProblems"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->rowCount(), 10);
    auto* dialog = form.findChild<dialogs::ProblemsDialog*>(QStringLiteral("frmProblems"));
    ASSERT_NE(dialog, nullptr);
    const QString saved = folder_ + QStringLiteral("/problems.tsv");
    ASSERT_TRUE(dialog->saveTo(saved));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after a final newline, which would otherwise count as a
    // line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // One line comes before the ten problems, so the first broken file is at index 1.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[1], broken[0] + "\tMeasuring the tempo\tCould not be loaded: not MP3 audio or "
                                    "a module (audio error code 41)");
}

TEST_F(JobFeedbackTest, SigtermClosesTheWindowOnceTheJobHasStopped) {
    AddFiles(40);
    audio_.delayMs = 30;
    TForm1 form(audio_);
    // It has to exist before the signal is raised: by default SIGTERM would end the whole test
    // program. Declared after the form, it is also destroyed before it.
    const QuitOnSignal quit(form);
    form.show();
    form.folders().selectFolder(folder_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Measured(form) >= 1; }, 10000));

    std::raise(SIGTERM); // a desktop logout
    // The close happens in the event loop that this wait runs. By the time the window is hidden
    // the job must have stopped, with files still unmeasured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
    EXPECT_FALSE(form.jobs().isBusy());
    EXPECT_LT(Measured(form), 40);
}

} // namespace
} // namespace cadmira::app
