// The main window's commands reach the parts that carry them out: the job controller,
// the player, the dialogs and the links.

#include "app/file_list_view.h"
#include "app/folder_pane.h"
#include "app/job_progress_panel.h"
#include "app/main_window.h"
#include "dialogs/outer_links.h"
#include "fakes/slow_audio.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "jobs/job_environment.h"
#include "jobs/row_tag.h"
#include "platform/message_box.h"
#include "platform/settings_sandbox.h"
#include "platform/shell_open.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace cadmira::app {
namespace {

using jobs::FileListModel;
using platform::MessageBoxRequest;
using testsupport::SettingsSandbox;

using audio::SlowAudio;

class WiringTest : public testing::Test {
protected:
    // Message boxes are recorded and answered with Ok, so no modal box can block a test, and tests
    // read the texts from boxes.
    WiringTest()
        : boxes_([this](const MessageBoxRequest& request) {
              boxes.push_back(request);
              return QMessageBox::Ok;
          }),
          folder_(QString::fromStdString(dir_.path().string())) {}

    // The files are created empty. A name may contain a subfolder, but that folder must exist
    // already, because opening a file does not create it. A failed ASSERT here leaves this helper,
    // not the calling test.
    void AddFiles(const QStringList& names) const {
        for (const QString& name : names) {
            QFile file(folder_ + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // Gives null for an unknown name, so renaming an action in the window breaks the tests that
    // trigger it.
    QAction* Action(TForm1& form, const char* name) const {
        return form.findChild<QAction*>(QString::fromLatin1(name));
    }
    QStringList Captions(const TForm1& form) const {
        QStringList captions;
        for (int row = 0; row < form.fileList().rowCount(); ++row)
            captions << form.fileList().cell(row, FileListModel::Filename);
        return captions;
    }

    // The tests create their windows as locals, so a window is gone before these members are. That
    // matters for audio_, which the window holds on to, and for boxes, which the handler fills.
    SettingsSandbox sandbox_;
    SlowAudio audio_;
    std::vector<MessageBoxRequest> boxes;
    platform::ScopedMessageBoxHandler boxes_;
    // Must stay ahead of folder_, whose initializer reads the path of this directory.
    testsupport::TempDir dir_;
    QString folder_;
};

TEST_F(WiringTest, TheStatusBarFollowsRowsAndCheckMarks) {
    TForm1 form(audio_);
    FileListModel& list = form.fileList();
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        list.setChecked(list.addRow(QString::fromLatin1(name)), true);
    // Leaves a and c checked, hence 2 selected. Inverting then leaves just b, hence 1.
    list.setChecked(1, false);
    EXPECT_EQ(form.statusPanelText(0), QStringLiteral(" 3 file(s)"));
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 2 selected"));

    Action(form, "actInvert")->trigger();
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 1 selected"));
    Action(form, "actSelectAll")->trigger();
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 3 selected"));
    Action(form, "actUnselectAll")->trigger();
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 0 selected"));
    list.clear();
    EXPECT_EQ(form.statusPanelText(0), QStringLiteral(" 0 file(s)"));
}

TEST_F(WiringTest, StartUpScansNothingAndTheFirstFolderPickedIsScanned) {
    AddFiles({"one.mp3", "Two.MP3", "notes.txt"});
    TForm1 form(audio_);
    // Waits for any scan that might have started, so the empty list below means that none filled
    // it.
    form.jobs().waitForJob();
    EXPECT_EQ(form.fileList().rowCount(), 0);

    ASSERT_TRUE(form.folders().selectFolder(folder_));
    form.jobs().waitForJob();
    // The suffix is matched without regard to case and notes.txt is left out. The order ignores
    // case too: by character code "Two" would come before "one".
    EXPECT_EQ(Captions(form), QStringList({"one.mp3", "Two.MP3"}));
    EXPECT_EQ(form.fileList().cell(0, FileListModel::Filepath), folder_ + "/one.mp3");
    EXPECT_EQ(form.statusPanelText(0), QStringLiteral(" 2 file(s)"));
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 2 selected"));

    // Refresh scans the folder again.
    AddFiles({"three.mp3"});
    Action(form, "actRefresh")->trigger();
    form.jobs().waitForJob();
    EXPECT_EQ(form.fileList().rowCount(), 3);
}

TEST_F(WiringTest, PlayOpensTheSelectedRowAndTheStreamGoesBeforeTheAudioLayer) {
    {
        // The inner scope destroys the window while audio_ lives on, so the calls made during its
        // destruction can be read afterwards.
        TForm1 form(audio_);
        FileListModel& list = form.fileList();
        list.addRow(QStringLiteral("a.mp3"));
        list.setCell(0, FileListModel::Filepath, folder_ + "/a.mp3");
        auto* view = form.findChild<QTreeView*>(QStringLiteral("TntListView1"));
        view->setCurrentIndex(view->model()->index(0, 0));
        Action(form, "actPlay")->trigger();
        EXPECT_EQ(form.statusPanelText(3), QStringLiteral(" Played - a.mp3"));
        // A single open handle, so its path can be checked without searching.
        ASSERT_EQ(audio_.openHandles().size(), 1U);
        EXPECT_EQ(audio_.channel(audio_.openHandles()[0])->path,
                  (folder_ + "/a.mp3").toStdString());
        Action(form, "actStop")->trigger();
        EXPECT_EQ(form.statusPanelText(3), QStringLiteral(" Stopped"));

        // A double click on a row plays it as well: a new stream for the same file.
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QRect cell = view->visualRect(view->model()->index(0, FileListModel::Filename));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(form.statusPanelText(3), QStringLiteral(" Played - a.mp3"));
        // Still one handle after the second play, so streams do not pile up from one play to the
        // next.
        ASSERT_EQ(audio_.openHandles().size(), 1U);
        EXPECT_EQ(audio_.channel(audio_.openHandles()[0])->path,
                  (folder_ + "/a.mp3").toStdString());
    }
    const std::vector<std::string> calls = audio_.callNames();
    ASSERT_GE(calls.size(), 2U);
    // The stream has to be freed before the audio layer that it belongs to, so these must be the
    // last two calls in this order.
    EXPECT_EQ(calls[calls.size() - 2], "StreamFree");
    EXPECT_EQ(calls.back(), "Free");
}

TEST_F(WiringTest, ClosingStopsARunningJobBeforeTheAudioLayerIsReleased) {
    QStringList names;
    // The number is padded to two digits, giving song00.mp3 to song39.mp3.
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("song%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
    AddFiles(names);
    // Slows the audio layer so that the job is still busy when the window is closed; with 40 files
    // there is plenty left to do after the first result.
    audio_.delayMs = 25;
    {
        TForm1 form(audio_);
        // A precondition: with AutoScan on, picking the folder also starts measuring its files,
        // with no Detect command needed.
        ASSERT_TRUE(form.options().AutoScan);
        form.folders().selectFolder(folder_);
        // Counts the rows that already have a BPM text, which serves as the job's progress.
        const auto measured = [&] {
            int rows = 0;
            for (int row = 0; row < form.fileList().rowCount(); ++row)
                rows += form.fileList().cell(row, FileListModel::Bpm).isEmpty() ? 0 : 1;
            return rows;
        };
        // Waiting this way keeps the event loop running, so results can reach the list. One
        // measured row proves the job is under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return measured() >= 1; }, 5000));
        ASSERT_TRUE(form.jobs().isBusy());
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(form.jobs().isBusy());
        // Fewer than 40 results show that closing cut the job short and did not wait for all
        // files.
        EXPECT_LT(measured(), 40);
    }
    EXPECT_EQ(audio_.callNames().back(), "Free");
}

TEST_F(WiringTest, TheSettingsDialogEditsTheOptionsAndTheStatusBarFollows) {
    TForm1 form(audio_);
    ASSERT_EQ(form.statusPanelText(2), QStringLiteral("AutoScan: ON"));
    // Queued before the command is triggered, because trigger() does not return until the modal
    // dialog closes. The lambda runs in the dialog's own event loop, where the dialog is the
    // active modal widget.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QCheckBox*>(QStringLiteral("chkAutoScan"))->setChecked(false);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    Action(form, "actSettings")->trigger();
    EXPECT_FALSE(form.options().AutoScan);
    EXPECT_EQ(form.statusPanelText(2), QStringLiteral("AutoScan: OFF"));
}

// Edit > Undo names the newest run that changed files (a Save BPM that wrote nothing is
// none), takes it back byte for byte, says so truthfully, and is disabled once nothing is
// left.
TEST_F(WiringTest, UndoNamesTheRunItTakesBackAndSaysWhatItDid) {
    // A state folder of its own, set before the first save, keeps the runs recorded here apart
    // from those of the user's account.
    testsupport::TempDir state;
    const char* before = std::getenv("XDG_STATE_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string restore = before != nullptr ? before : "";
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const auto mp3 = testsupport::encodeMp3(testsupport::clickTrack(120.0, 1.0, 22050, 1));
    const std::string song = (dir_.path() / "song.mp3").string();
    testsupport::writeBytes(song, mp3);
    // Saves as a job would, with a run name. The name separates one undoable run from another.
    auto save = [&](const char* bpm, const char* run) {
        jobs::RowSaveChoices choices;
        choices.run = run;
        choices.action = "Save BPM";
        return jobs::SaveRowBpm(song, bpm, choices);
    };
    ASSERT_EQ(save("99", "first"), 0);
    // The state between the two changing runs; the first undo has to arrive at exactly these
    // bytes.
    const auto at99 = testsupport::readBytes(song);
    ASSERT_EQ(save("128.00", "second"), 0);
    // The file already holds 128.00, so this run changes nothing and Undo must pass over it to the
    // second run.
    ASSERT_EQ(save("128.00", "writes nothing"), 0);
    {
        TForm1 form(audio_);
        QAction* undo = Action(form, "actUndoSaveBPM");
        // The command is not necessarily ready when the window appears, so the test waits for it
        // instead of checking at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 20000));
        EXPECT_TRUE(undo->text().startsWith(QStringLiteral("Undo Save BPM: 1 file, ")))
            << undo->text().toStdString();
        undo->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 20000));
        EXPECT_EQ(boxes[0].caption, "Undo Save BPM");
        EXPECT_EQ(boxes[0].text, "The tags from before Save BPM are back in 1 file.");
        // Undo goes back one run at a time, newest first: from 128.00 to the bytes with 99, and
        // with the next undo to the file as encoded.
        EXPECT_EQ(testsupport::readBytes(song), at99);

        ASSERT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 20000));
        undo->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, 20000));
        EXPECT_EQ(testsupport::readBytes(song), mp3);
        // The text falls back to plain "Undo" once both runs are taken back; waiting for that
        // makes the disabled check below meaningful.
        ASSERT_TRUE(QTest::qWaitFor([&] { return undo->text() == "Undo"; }, 20000));
        EXPECT_FALSE(undo->isEnabled());
    }
    ::setenv("XDG_STATE_HOME", restore.c_str(), 1);
}

TEST_F(WiringTest, LinksOpenTheirPagesAndMissingCompanionsAreReported) {
    std::vector<QUrl> opened;
    // Stands in for the system's opening of links, so no browser starts and the pages asked for
    // are collected. The hooks are local and refer to opened, so opened is declared before them.
    platform::ScopedShellOpenHooks hooks(
        {[&](const QUrl& url) { opened.push_back(url); }, [](const QString&) { return true; }});
    TForm1 form(audio_);

    Action(form, "actHelp")->trigger();
    Action(form, "actCheckNewVersion")->trigger();
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0], dialogs::HelpPage());
    EXPECT_EQ(opened[1], dialogs::HomePage());

    // The companion program is not there to start, so the command both reports it by name and
    // opens its product page.
    Action(form, "actSplitMP3")->trigger();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, dialogs::CompanionName(dialogs::Companion::Splitter) + " not found!");
    EXPECT_EQ(opened.back(), dialogs::ProductPage(dialogs::Product::Splitter));

    // The action names in the order of kMoreProducts, since the loop pairs the two by index. A
    // product added there needs its action at the same place here.
    const char* entries[] = {"actGoToSplitter", "actGoToJoiner",    "actGoToConverter",
                             "actGoToMidi",     "actGoToTagEditor", "GoToRecorder"};
    for (std::size_t i = 0; i < dialogs::kMoreProducts.size(); ++i) {
        QAction* entry = Action(form, entries[i]);
        ASSERT_NE(entry, nullptr) << entries[i];
        EXPECT_EQ(entry->text(), dialogs::ProductName(dialogs::kMoreProducts[i]));
        entry->trigger();
        EXPECT_EQ(opened.back(), dialogs::ProductPage(dialogs::kMoreProducts[i]));
    }
}

// Sorting is the view's: the rows a job works on, their check marks and their texts stay
// those of the list, whatever order the user sorts by.
TEST_F(WiringTest, SortingChangesWhatIsShownNotWhatAJobSaves) {
    TForm1 form(audio_);
    FileListModel& list = form.fileList();
    // Descending by number gives 140, 128, 95.5 and then the empty one. Compared as text, "95.5"
    // would come first.
    const char* bpms[] = {"128", "95.5", "", "140"};
    for (int i = 0; i < 4; ++i) {
        const int row = list.addRow(QStringLiteral("song %1.mp3").arg(i));
        list.setCell(row, FileListModel::Bpm, QString::fromLatin1(bpms[i]));
        list.setCell(row, FileListModel::Filepath, folder_ + QStringLiteral("/song %1.mp3").arg(i));
        list.setChecked(row, true);
    }
    std::vector<std::pair<QString, QByteArray>> saved;
    // The save function may be called from a job's thread, so adding to the list is guarded.
    std::mutex savedLock;
    // Reading keeps its default; writing is replaced by a recorder that reports success, so no
    // files need to exist.
    form.jobs().setRowTagAccess(
        {jobs::DefaultRowTagAccess().read,
         [&](const QByteArray& path, const QByteArray& text, const jobs::RowSaveChoices&) {
             const std::lock_guard lock(savedLock);
             saved.emplace_back(QString::fromUtf8(path), text);
             return id3v2::kResultOk;
         }});

    FileListView& view = form.listView();
    view.sortByColumn(FileListModel::Bpm, Qt::DescendingOrder);
    QStringList shown;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        shown << view.model()->index(row, FileListModel::Bpm).data().toString();
    EXPECT_EQ(shown, QStringList({"140", "128", "95.5", ""})); // by number, not by text
    // The top row as shown is unchecked through the view, and highlighted.
    view.model()->setData(view.model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    view.setCurrentIndex(view.model()->index(0, 0));
    // The top row as shown holds 140, which is row 3 of the list. selectedRow() and the check mark
    // must both refer to that row and not to row 0.
    EXPECT_EQ(view.selectedRow(), 3);
    EXPECT_FALSE(list.isChecked(3));

    Action(form, "actSaveBPM")->trigger();
    form.jobs().waitForJob();
    // The order in which rows are saved is not under test, so both sides are compared in sorted
    // order. Reading without the lock is fine here because the job has ended.
    std::sort(saved.begin(), saved.end());
    // Song 3 is missing because it was unchecked through the view. Song 2 is saved although it has
    // no BPM, with an empty text.
    const std::vector<std::pair<QString, QByteArray>> expected = {
        {folder_ + "/song 0.mp3", "128"},
        {folder_ + "/song 1.mp3", "95.5"},
        {folder_ + "/song 2.mp3", ""},
    };
    EXPECT_EQ(saved, expected);
}

// The save failure box keeps its words and then says why the save failed.
TEST_F(WiringTest, TheSaveFailureBoxSaysWhy) {
    TForm1 form(audio_);
    FileListModel& list = form.fileList();
    const QString path = folder_ + QStringLiteral("/locked.mp3");
    const int row = list.addRow(QStringLiteral("locked.mp3"));
    list.setCell(row, FileListModel::Bpm, QStringLiteral("120"));
    list.setCell(row, FileListModel::Filepath, path);
    list.setChecked(row, true);
    // Makes each save fail with a chosen result, so the file named in the row need not exist.
    form.jobs().setRowTagAccess(
        {jobs::DefaultRowTagAccess().read,
         [](const QByteArray&, const QByteArray&, const jobs::RowSaveChoices&) {
             return id3v2::kErrorFileAttributes;
         }});

    Action(form, "actSaveBPM")->trigger();
    form.jobs().waitForJob();
    // One failing row gives one box, and it has been recorded by the time waitForJob returns.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error! Could not save Tag in \"" + path +
                                 "\"!\r\n\r\nThe file is read-only or hidden (tag result 512).");
}

// The list shows what the tree has selected: a selected folder removed from outside
// leaves the folder above it selected and listed, and Refresh lists the tree's folder.
TEST_F(WiringTest, TheListFollowsTheTreeWhenTheSelectedFolderGoes) {
    // The subfolder comes first because AddFiles cannot create it.
    QDir(folder_).mkpath(QStringLiteral("gone"));
    AddFiles({"top.mp3", "gone/inside.mp3"});
    TForm1 form(audio_);
    form.jobs().waitForJob();
    ASSERT_TRUE(form.folders().selectFolder(folder_ + "/gone"));
    form.jobs().waitForJob();
    ASSERT_EQ(Captions(form), QStringList({"inside.mp3"}));

    ASSERT_TRUE(QDir(folder_ + "/gone").removeRecursively());
    // The removal is noticed at some later moment and the new scan starts after that, so each
    // attempt waits for whatever job is running before it compares the list.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            form.jobs().waitForJob();
            return Captions(form) == QStringList({"top.mp3"});
        },
        5000))
        << Captions(form).join(',').toStdString();
    EXPECT_EQ(form.folders().selectedFolderPath(), folder_);

    // The new file appears after a Refresh only if Refresh scans the folder the tree has moved to
    // and not the removed one.
    AddFiles({"more.mp3"});
    Action(form, "actRefresh")->trigger();
    form.jobs().waitForJob();
    EXPECT_EQ(Captions(form), QStringList({"more.mp3", "top.mp3"}));
}

// Detect during a Detect, Save during a Save and Refresh during a Save would only
// start a job over or leave it part done: they are off while it runs, and back after.
TEST_F(WiringTest, CommandsThatMakeNoSenseDuringAJobAreOffUntilItEnds) {
    TForm1 form(audio_);
    FileListModel& list = form.fileList();
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("song%1.mp3").arg(i);
        AddFiles({name});
        const int row = list.addRow(name);
        list.setCell(row, FileListModel::Filepath, folder_ + QLatin1Char('/') + name);
        list.setCell(row, FileListModel::Bpm, QStringLiteral("120"));
        list.setChecked(row, true);
    }
    // Names the enabled commands in a fixed order, so one comparison covers those that should be
    // on as well as those that should be off.
    const auto enabled = [&] {
        QStringList names;
        for (const char* name : {"actDetectBPM", "actSaveBPM", "actRefresh", "actStopJob"})
            if (Action(form, name)->isEnabled())
                names << QString::fromLatin1(name);
        return names;
    };
    const QStringList idle = {"actDetectBPM", "actSaveBPM", "actRefresh"};
    ASSERT_EQ(enabled(), idle);

    // Slow enough that the job is still running when the commands are checked right after the
    // trigger.
    audio_.delayMs = 40;
    Action(form, "actDetectBPM")->trigger();
    // No events are processed in between, so the commands have to change state within the trigger
    // itself. Save and Refresh stay available during a Detect.
    EXPECT_EQ(enabled(), QStringList({"actSaveBPM", "actRefresh", "actStopJob"}));
    form.jobs().waitForJob();
    // Gives updates queued at the end of the job a chance to arrive before the commands are
    // compared with the idle set.
    QApplication::processEvents();
    EXPECT_EQ(enabled(), idle);

    form.jobs().setRowTagAccess(
        {jobs::DefaultRowTagAccess().read,
         [](const QByteArray&, const QByteArray&, const jobs::RowSaveChoices&) {
             // Keeps the Save busy for its six rows while the commands are checked, as delayMs
             // does for the Detect.
             std::this_thread::sleep_for(std::chrono::milliseconds(40));
             return id3v2::kResultOk;
         }});
    Action(form, "actSaveBPM")->trigger();
    EXPECT_EQ(enabled(), QStringList({"actDetectBPM", "actStopJob"}));
    form.jobs().waitForJob();
    QApplication::processEvents();
    EXPECT_EQ(enabled(), idle);
}

// The folder named on the command line opens; one that is not a folder is named in the
// status bar; without one, the folder listed last opens again.
TEST_F(WiringTest, TheStartFolderIsTheOneAskedForElseTheLastOne) {
    QDir(folder_).mkpath(QStringLiteral("asked"));
    QDir(folder_).mkpath(QStringLiteral("later"));
    AddFiles({"asked/a.mp3", "later/b.mp3"});
    {
        TForm1 form(audio_);
        form.openStartFolder(folder_ + "/asked");
        form.jobs().waitForJob();
        EXPECT_EQ(form.folders().selectedFolderPath(), folder_ + "/asked");
        EXPECT_EQ(Captions(form), QStringList({"a.mp3"}));
        ASSERT_TRUE(form.folders().selectFolder(folder_ + "/later"));
        form.jobs().waitForJob();
        // Ends the first session with "later" as the folder listed last. The second window below
        // shares the same settings sandbox and has to find it there.
        form.close();
    }
    TForm1 form(audio_);
    // The missing folder gets its message, and the start still falls back to the last folder
    // instead of leaving the list empty.
    form.openStartFolder(folder_ + "/missing");
    form.jobs().waitForJob();
    EXPECT_EQ(form.folders().selectedFolderPath(), folder_ + "/later");
    EXPECT_EQ(Captions(form), QStringList({"b.mp3"}));
    EXPECT_TRUE(form.jobProgress().text().contains("No such folder: " + folder_ + "/missing"))
        << form.jobProgress().text().toStdString();
}

// A folder dropped on the window opens as if picked in the tree; dropped files (or
// several folders) are listed in the order dropped.
TEST_F(WiringTest, DroppingAFolderOrFilesOpensThem) {
    QDir(folder_).mkpath(QStringLiteral("dropped"));
    AddFiles({"dropped/b.mp3", "dropped/a.mp3", "dropped/cover.jpg", "z.mp3", "notes.txt"});
    TForm1 form(audio_);
    form.jobs().waitForJob();
    // Plays a drop as the window system would deliver it: the enter event first, and the drop
    // itself only if the window accepted the enter. Returns false when it was refused, otherwise
    // after the resulting job has ended.
    const auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&form, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&form, &dropped);
        form.jobs().waitForJob();
        return true;
    };

    ASSERT_TRUE(drop({folder_ + "/dropped"}));
    // A dropped folder is listed in sorted order, although b.mp3 was created first, and cover.jpg
    // is left out.
    EXPECT_EQ(Captions(form), QStringList({"a.mp3", "b.mp3"}));
    EXPECT_EQ(form.folders().selectedFolderPath(), folder_ + "/dropped");

    ASSERT_TRUE(drop({folder_ + "/z.mp3", folder_ + "/notes.txt", folder_ + "/dropped/b.mp3"}));
    // Here the order is that of the drop, z before b, and notes.txt is skipped without stopping
    // the others.
    EXPECT_EQ(Captions(form), QStringList({"z.mp3", "b.mp3"}));
    EXPECT_EQ(form.fileList().cell(1, FileListModel::Filepath), folder_ + "/dropped/b.mp3");

    // The tree already shows the folder: dropped again, it is scanned again.
    ASSERT_TRUE(drop({folder_ + "/dropped"}));
    EXPECT_EQ(Captions(form), QStringList({"a.mp3", "b.mp3"}));

    // A drag that carries no files is refused at the enter event, so no drop follows.
    EXPECT_FALSE(drop({}));
}

} // namespace
} // namespace cadmira::app
