/*
 * Builds the main window over a fake audio layer and sandboxed settings, and checks its start-up,
 * stored settings, named controls, menus, shortcuts, status bar and column layout. Each test makes
 * its own TForm1, whose constructor sets up the audio layer it is given, and then reaches the
 * controls by object name or through the form's accessors. Message boxes go to a recorder that
 * answers them, so a test reads what was shown instead of waiting for a click. Settings must be
 * written before the form is built and are saved when it closes. Tests of real key presses or real
 * widths first wait until the window is active or exposed.
 */
#include "app/file_list_view.h"
#include "app/job_progress_panel.h"
#include "app/main_window.h"
#include "fakes/fake_audio.h"
#include "jobs/job_controller.h"
#include "platform/message_box.h"
#include "platform/settings_sandbox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace cadmira::app {
namespace {

using audio::FakeAudio;
using platform::MessageBoxRequest;
using testsupport::SettingsSandbox;

// Answers every message box with OK and keeps what it showed.
class BoxRecorder {
public:
    // The handler keeps a pointer to this recorder, so the recorder has to stay where it was built
    // for as long as scope_ lives.
    BoxRecorder()
        : scope_([this](const MessageBoxRequest& request) {
              boxes.push_back(request);
              return QMessageBox::Ok;
          }) {}
    // Declared before scope_, so the vector exists before the handler can be called and is
    // destroyed after the handler's scope has ended.
    std::vector<MessageBoxRequest> boxes;

private:
    platform::ScopedMessageBoxHandler scope_;
};

// Runs the event loop until the program is asked to end; -1 when it was not.
int RunUntilEnd() {
    // The end has to come from an event handled inside exec(), since Qt ignores an exit() made
    // while no loop runs. If none comes within 5 seconds the timer ends the loop with -1, so a
    // failing test reports a wrong code instead of hanging. The timer is local, so it cannot fire
    // into a later loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(5000);
    return QCoreApplication::exec();
}

// Separators become "-", so one list comparison checks the texts, the order and the grouping of a
// menu.
QStringList EntryTexts(const QList<QAction*>& entries) {
    QStringList texts;
    for (const QAction* entry : entries)
        texts << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return texts;
}

// A form is a local of its test and holds on to the audio layer it was given, so these members,
// built before the test body and destroyed after it, outlive the form. The sandbox comes first and
// goes last, around everything that may touch settings.
class MainWindowTest : public testing::Test {
protected:
    SettingsSandbox sandbox_;
    FakeAudio audio_;
    BoxRecorder recorder_;
};

// One way for the start to go wrong, with the outcome expected for it. The name in what labels a
// failed check.
struct StartUpFailure {
    const char* what;
    std::uint32_t version;
    // kErrorOk lets the device start. Another value is the error its initialisation reports.
    int initError;
    bool boxAndEnd; // the version box shows and the program ends
};

// A library of another version ends the program after its box. A missing sound device
// ends nothing: the window starts with playing off and says why where the player's
// state shows.
TEST_F(MainWindowTest, StartUpFailures) {
    // The third case joins both faults: one box is still expected, the one about the version, and
    // the player's controls must be off as well.
    const StartUpFailure cases[] = {
        {"version", 0x02040000, audio::kErrorOk, true},
        {"device", 0x02030000, audio::kErrorDevice, false},
        {"both", 0x01000000, audio::kErrorDevice, true},
    };
    for (const StartUpFailure& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake and recorder for each case, so the calls and boxes checked below come from
        // this form alone and not from the case before.
        FakeAudio audio;
        audio.setVersion(c.version);
        audio.failInit(c.initError);
        BoxRecorder recorder;
        TForm1 form(audio);
        // An assertion rather than an expectation, because boxes[0] is read below and must exist.
        // It also proves that a missing device by itself raises no box.
        ASSERT_EQ(recorder.boxes.size(), c.boxAndEnd ? 1u : 0u);
        if (c.boxAndEnd) {
            EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(recorder.boxes[0].caption, QStringLiteral("Incorrect BASS.DLL"));
            EXPECT_EQ(recorder.boxes[0].text,
                      QStringLiteral("An incorrect version of BASS.DLL was loaded"));
            EXPECT_EQ(recorder.boxes[0].owner, &form);
        }
        // Init is expected in all three cases, so a wrong version does not keep the form from
        // trying the device.
        const std::vector<std::string> calls = audio.callNames();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Init"), calls.end());
        EXPECT_EQ(form.endRequested(), c.boxAndEnd);
        if (c.initError != audio::kErrorOk) {
            for (const char* name : {"actPlay", "actStop", "actPause"})
                EXPECT_FALSE(form.findChild<QAction*>(QString::fromLatin1(name))->isEnabled())
                    << name;
            EXPECT_FALSE(
                form.findChild<QGroupBox*>(QStringLiteral("GroupBoxMediaPlayer"))->isEnabled());
            EXPECT_EQ(form.statusPanelText(3), QStringLiteral(" No sound device: playing is off"));
            auto* panel = form.findChild<QLabel*>(QStringLiteral("Panel3"));
            EXPECT_TRUE(panel->toolTip().startsWith(
                QStringLiteral("Can't initialize device\nBASS error Code: 23")))
                << panel->toolTip().toStdString();
            // Everything else works.
            EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("actDetectBPM"))->isEnabled());
            EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("actSaveBPM"))->isEnabled());
        }
        // Run while the form still exists. The code 1 is the form's own, told apart from the -1 of
        // the watchdog.
        if (c.boxAndEnd) {
            EXPECT_EQ(RunUntilEnd(), 1);
        }
    }
}

TEST_F(MainWindowTest, ANormalStartConfiguresTheAudioLayerAndFillsTheStatusBar) {
    TForm1 form(audio_);
    EXPECT_TRUE(recorder_.boxes.empty());
    EXPECT_FALSE(form.endRequested());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Orvantis Cadmira"));
    EXPECT_EQ(form.size(), QSize(760, 460));
    EXPECT_EQ(form.minimumSize(), QSize(300, 200));

    std::vector<std::pair<std::string, std::string>> calls;
    // Names and arguments are compared as one whole list, so an extra call, a missing one or a
    // changed order fails: both SetConfig calls have to come before Init.
    for (const FakeAudio::Call& call : audio_.calls())
        calls.emplace_back(call.name, call.args);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GetVersion", ""}, {"SetConfig", "1,20"}, {"SetConfig", "0,60"}, {"Init", "-1,44100,0"}};
    EXPECT_EQ(calls, expected);

    EXPECT_EQ(form.statusPanelText(0), QStringLiteral(" 0 file(s)"));
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 0 selected"));
    EXPECT_EQ(form.statusPanelText(2), QStringLiteral("AutoScan: ON"));
    EXPECT_EQ(form.statusPanelText(3), QStringLiteral(" Stopped"));
}

TEST_F(MainWindowTest, StoredSettingsReplaceTheDesignPlacementAndShowInTheStatusBar) {
    // Written before the form is built, because the constructor applies the stored values. Left
    // and Top become the x and y of the position, here (30, 40), and opAutoScan=0 turns the third
    // status panel to OFF. The form is not shown, so no window manager can move it before the
    // check.
    sandbox_.WriteIni("[General]\nTop=40\nLeft=30\nWidth=900\nHeight=600\nwsMaximized=0\n"
                      "opAutoScan=0\nopScanFirst=20\nopDigits=###\n");
    TForm1 form(audio_);
    EXPECT_EQ(form.pos(), QPoint(30, 40));
    EXPECT_EQ(form.size(), QSize(900, 600));
    EXPECT_EQ(form.options().ScanFirst, 20);
    EXPECT_EQ(form.statusPanelText(2), QStringLiteral("AutoScan: OFF"));
}

// The sizes are read while the form still exists, which shows that close() saved them and not the
// destructor. The inner block then destroys the form, so that the last call recorded is the one
// its destruction makes.
TEST_F(MainWindowTest, ClosingSavesAndDestroyingFreesTheAudioLayerLast) {
    {
        TForm1 form(audio_);
        form.resize(700, 400);
        form.close();
        EXPECT_EQ(sandbox_.Value("Width").toInt(), 700);
        EXPECT_EQ(sandbox_.Value("Height").toInt(), 400);
    }
    // back() on an empty vector is undefined, hence the assertion first.
    ASSERT_FALSE(audio_.callNames().empty());
    EXPECT_EQ(audio_.callNames().back(), "Free");
}

TEST_F(MainWindowTest, ControlsAreFoundByTheirNames) {
    TForm1 form(audio_);
    EXPECT_EQ(form.objectName(), QStringLiteral("TForm1"));
    EXPECT_STREQ(form.metaObject()->className(), "cadmira::app::TForm1");

    auto* toolBar = form.findChild<QToolBar*>(QStringLiteral("TntToolBar1"));
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(toolBar->height(), 57);
    EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
    EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList buttons;
    for (QAction* action : toolBar->actions()) {
        // widgetForAction gives a separator a widget that is no QToolButton, so the cast skips it
        // and the list below holds the buttons alone, in the order they stand.
        if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
            EXPECT_EQ(button->minimumSize(), QSize(69, 52));
            buttons << action->objectName();
        }
    }
    EXPECT_EQ(buttons, QStringList({"actDetectBPM", "actSaveBPM", "actStopJob", "actSettings",
                                    "actHelp", "actIncludeSubfolders", "actOnlyMissingBpm",
                                    "actSplitMP3", "actJoinMP3", "actRecordAudio", "actConvert"}));

    EXPECT_NE(form.findChild<QComboBox*>(QStringLiteral("ShellComboBox1")), nullptr);
    auto* tree = form.findChild<QTreeView*>(QStringLiteral("ShellTreeView1"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->indentation(), 19);
    auto* list = form.findChild<QTreeView*>(QStringLiteral("TntListView1"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    auto* group = form.findChild<QGroupBox*>(QStringLiteral("GroupBoxMediaPlayer"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Media Player"));
    EXPECT_EQ(group->height(), 73);
    auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    // Nothing plays yet, so the timer must be set up but not running.
    EXPECT_FALSE(timer->isActive());

    auto* statusBar = form.findChild<QStatusBar*>(QStringLiteral("TntStatusBar1"));
    ASSERT_NE(statusBar, nullptr);
    const int widths[] = {100, 100, 100, 50};
    for (int i = 0; i < 4; ++i) {
        auto* panel = statusBar->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        // The player's panel keeps room for its state whatever the font.
        if (i == 3) {
            EXPECT_GE(panel->minimumWidth(), widths[i]);
        } else {
            EXPECT_EQ(panel->minimumWidth(), widths[i]);
        }
    }
}

// What one action must carry. An empty hint leaves the tool tip unchecked, while an empty shortcut
// is compared and means that the action must have none.
struct ActionSpec {
    const char* name;
    const char* caption;
    const char* hint;
    const char* shortcut;
};

TEST_F(MainWindowTest, ActionsCarryTheirCaptionsHintsAndShortcuts) {
    const ActionSpec specs[] = {
        {"actDetectBPM", "Detect BPM", "", "Ctrl+D"},
        {"actSaveBPM", "Save BPM", "Save BPM to Tag", "Ctrl+S"},
        {"actSettings", "Settings", "Show Settings", "F12"},
        {"actHelp", "Help", "", "F1"},
        {"actSplitMP3", "Split MP3", "", ""},
        {"actJoinMP3", "Join MP3", "", ""},
        {"actRecordAudio", "Record MP3", "", ""},
        {"actConvert", "Convert MP3", "", ""},
        {"actRefresh", "Refresh", "Refresh", "Ctrl+R"},
        {"actSelectAll", "Select All", "Select All", "Ctrl+A"},
        {"actUnselectAll", "Unselect All", "Unselect All", "Ctrl+U"},
        {"actInvert", "Invert", "Invert selection", "Ctrl+V"},
        // Its text names the run it takes back once the history has been read.
        {"actUndoSaveBPM", "Undo",
         "Take back the newest run of saves: each file as it was before it", ""},
        {"actExit", "Exit", "", "Ctrl+F4"},
        {"actPlay", "Play", "Play selected file", "Ctrl+P"},
        {"actStop", "Stop", "", ""},
        {"actPause", "Pause", "", ""},
        {"actCheckNewVersion", "Check for new versions...", "", ""},
        {"actAbout", "About", "", ""},
    };
    TForm1 form(audio_);
    for (const ActionSpec& spec : specs) {
        SCOPED_TRACE(spec.name);
        auto* action = form.findChild<QAction*>(QString::fromLatin1(spec.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromLatin1(spec.caption));
        // Without a tool tip of its own a QAction returns one made from its text, so comparing
        // with an empty hint would fail.
        if (*spec.hint != '\0') {
            EXPECT_EQ(action->toolTip(), QString::fromLatin1(spec.hint));
        }
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(spec.shortcut)));
        // A shortcut works only for an action added to a widget, and one added to the form itself
        // is reachable from all of its children. The qualified call reads QWidget's own list,
        // whatever TForm1 may declare under that name.
        EXPECT_TRUE(form.QWidget::actions().contains(action))
            << "shortcut must work in the whole window";
    }
}

TEST_F(MainWindowTest, MenusListTheirCommandsInOrder) {
    TForm1 form(audio_);
    // A menu that is not found gives an empty list, so the comparison fails with a readable
    // message instead of a null pointer being followed.
    const auto menu = [&](const char* name) {
        auto* found = form.findChild<QMenu*>(QString::fromLatin1(name));
        return found != nullptr ? EntryTexts(found->actions()) : QStringList();
    };
    EXPECT_EQ(menu("mnuFile"),
              QStringList({"Detect BPM", "Save BPM", "Stop", "Refresh", "-", "Include Subfolders",
                           "Only Files Without a BPM", "Problems...", "-", "Exit"}));
    EXPECT_EQ(menu("mnuEdit"), QStringList({"Select All", "Unselect All", "Invert", "-",
                                            "Undo", "-", "Settings"}));
    EXPECT_EQ(menu("mnuPlayer"), QStringList({"Play", "Stop", "Pause"}));
    const QStringList help = menu("mnuHelp");
    // Guards the two indexed reads below, which need at least two entries.
    ASSERT_EQ(help.size(), 5);
    EXPECT_EQ(help[0], QStringLiteral("Help"));
    EXPECT_EQ(help[1], QStringLiteral("More products"));
    EXPECT_EQ(help.mid(2), QStringList({"Check for new versions...", "-", "About"}));
    EXPECT_EQ(menu("mnuMoreProducts").size(), 6);
    EXPECT_EQ(menu("TntPopupMenu1"),
              QStringList({"Select All", "Unselect All", "Invert", "-", "Refresh", "-", "Play",
                           "Detect BPM", "Save BPM", "Stop"}));
    QStringList titles;
    // The ampersands that mark the access keys are removed, so the titles compare the same
    // whichever letter is marked.
    for (QAction* top : form.menuBar()->actions())
        titles << top->text().remove(QLatin1Char('&'));
    EXPECT_EQ(titles, QStringList({"File", "Edit", "Player", "Help"}));
}

TEST_F(MainWindowTest, ShortcutsWorkWhereverTheFocusIs) {
    TForm1 form(audio_);
    form.show();
    form.activateWindow();
    // Qt matches shortcuts against the active window, so the key clicks below would trigger
    // nothing before this point.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* detect = form.findChild<QAction*>(QStringLiteral("actDetectBPM"));
    auto* selectAll = form.findChild<QAction*>(QStringLiteral("actSelectAll"));
    QSignalSpy detected(detect, &QAction::triggered);
    QSignalSpy selected(selectAll, &QAction::triggered);
    for (const char* name : {"TntListView1", "ShellTreeView1"}) {
        SCOPED_TRACE(name);
        auto* view = form.findChild<QWidget*>(QString::fromLatin1(name));
        view->setFocus();
        // Both spies live through the two passes and grow together, so one count serves for both:
        // it is 0 and must become 1 for the list, then 1 and must become 2 for the tree.
        const int before = static_cast<int>(detected.count());
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(detected.count(), before + 1);
        EXPECT_EQ(selected.count(), before + 1);
        // Detect is off while its job runs.
        form.jobs().waitForJob();
        // Delivers what the finished job may still have queued, so that Detect is on again.
        // Otherwise the Ctrl+D of the second pass would be ignored and its count stay at 1.
        QApplication::processEvents();
    }
}

// The path box edits text with keys the window's commands own: the commands win, but
// for the paste key, which pastes there and inverts the check marks everywhere else.
TEST_F(MainWindowTest, ThePathBoxLeavesTheWindowItsShortcutsButPastes) {
    TForm1 form(audio_);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* box = form.findChild<QComboBox*>(QStringLiteral("ShellComboBox1"))->lineEdit();
    box->setFocus();
    box->setText(QStringLiteral("/some/typed/path"));
    for (const auto& [name, key] :
         {std::pair{"actUnselectAll", Qt::Key_U}, std::pair{"actSelectAll", Qt::Key_A}}) {
        SCOPED_TRACE(name);
        // Made anew in each pass, so the count expected is 1 both times. The unchanged text shows
        // that the key did not reach the box as well: Ctrl+A there would select and Ctrl+U might
        // delete.
        QSignalSpy ran(form.findChild<QAction*>(QString::fromLatin1(name)), &QAction::triggered);
        QTest::keyClick(box, key, Qt::ControlModifier);
        EXPECT_EQ(ran.count(), 1);
        EXPECT_EQ(box->text(), QStringLiteral("/some/typed/path"));
    }
    // Keys the window does not use still edit.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), QStringLiteral("/some/typed/pat"));

    auto* invert = form.findChild<QAction*>(QStringLiteral("actInvert"));
    QSignalSpy inverted(invert, &QAction::triggered);
    // The Backspace above took the "h" from "path", so the pasted "h/music" turns
    // "/some/typed/pat" into "/some/typed/path/music".
    QApplication::clipboard()->setText(QStringLiteral("h/music"));
    // Moves the cursor to the end and drops any selection, so the paste appends and replaces
    // nothing.
    box->end(false);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), QStringLiteral("/some/typed/path/music"));
    EXPECT_EQ(inverted.count(), 0);
    // The same key with the focus on the list must now reach the command: the spy goes from 0 to
    // 1.
    form.listView().setFocus();
    QTest::keyClick(&form.listView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(inverted.count(), 1);
}

// A path typed in the box that is not a folder is named in the status bar.
TEST_F(MainWindowTest, ATypedPathThatIsNoFolderIsNamedInTheStatusBar) {
    TForm1 form(audio_);
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("ShellComboBox1"));
    combo->lineEdit()->setText(QStringLiteral("/no/such/folder/here"));
    // Emitting the signal stands in for the Enter key, so the window needs neither to be shown nor
    // to have the focus.
    emit combo->lineEdit()->returnPressed();
    EXPECT_TRUE(
        form.jobProgress().text().contains(QStringLiteral("No such folder: /no/such/folder/here")))
        << form.jobProgress().text().toStdString();
}

// At the default size nothing in the status bar is cut: the player's panel keeps room
// for its " Stopped" and the job's bar its whole width, the job's line giving way.
TEST_F(MainWindowTest, TheStatusBarFitsAtTheDefaultWidth) {
    TForm1 form(audio_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.width(), 760);
    // The panel is fed by hand, with no job running, so the numbers and the phase stay fixed while
    // the widths are measured.
    form.jobProgress().showStarted(jobs::JobMode::DetectBpm);
    jobs::JobProgress progress;
    progress.mode = jobs::JobMode::DetectBpm;
    progress.phase = jobs::JobPhase::Measuring;
    // Five-digit counts and a long file name make the job's line too wide for its place, which
    // puts its giving way to the test.
    progress.done = 12345;
    progress.total = 20000;
    progress.currentFile = QStringLiteral("/music/a rather long file name.mp3");
    form.jobProgress().showProgress(progress);
    // Lets the layout take in the new text before any width is read.
    QApplication::processEvents();
    auto* bar = form.findChild<QStatusBar*>(QStringLiteral("TntStatusBar1"));
    auto* panel = form.findChild<QLabel*>(QStringLiteral("Panel3"));
    EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(QStringLiteral(" Stopped")));
    QProgressBar* jobBar = form.jobProgress().bar();
    EXPECT_EQ(jobBar->width(), 120);
    // The job's bar may sit inside another widget, so its rectangle is moved into the status bar's
    // coordinates before the two are compared.
    const QRect shown(jobBar->mapTo(bar, QPoint(0, 0)), jobBar->size());
    EXPECT_TRUE(bar->rect().contains(shown)) << shown.right() << " of " << bar->width();
    // The right edge of the player's panel, in the same coordinates, must not pass the left edge
    // of the job's bar.
    EXPECT_LE(panel->mapTo(bar, QPoint(panel->width(), 0)).x(), shown.left());
}

// At the default size the columns have their design widths (or more where a caption
// needs it) and the list scrolls sideways; a wider list is shared among them. They come
// back as the user left them: widths and order.
TEST_F(MainWindowTest, TheColumnsKeepTheirWidthsFillAWideListAndAreRemembered) {
    // Lives outside the block, so the first window's columns can be compared after that window is
    // gone.
    ListColumnSettings left;
    {
        TForm1 form(audio_);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        FileListView& list = form.listView();
        const auto total = [&] {
            int sum = 0;
            for (const int width : list.columns().widths)
                sum += width;
            return sum;
        };
        const QHeaderView* header = list.header();
        for (int column = 0; column < header->count(); ++column) {
            SCOPED_TRACE(column);
            EXPECT_GE(list.columns().widths[static_cast<std::size_t>(column)],
                      FileListView::kColumnWidths[static_cast<std::size_t>(column)]);
            // The size hint of a section is what its caption needs, so this holds even where the
            // font makes a caption wider than the design width.
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        }
        // Wider than the visible part, which is what makes the list scroll sideways.
        EXPECT_GT(total(), list.viewport()->width());
        // Widths and an order unlike the defaults, so that finding them again below cannot come
        // from a window that ignored the saved ones.
        list.setColumns({{300, 80, 80, 100, 100, 200}, {0, 3, 4, 1, 2, 5}});
        // Read back instead of taken as 300, so the growth checked below is measured from the
        // width the list really had.
        const int filename = list.columns().widths[0];
        form.resize(form.width() + 600, form.height());
        QApplication::processEvents();
        // Once the list is wide enough the columns fill it to the pixel: no gap is left and
        // nothing needs scrolling.
        EXPECT_EQ(total(), list.viewport()->width());
        EXPECT_GT(list.columns().widths[0], filename); // every column gets its part
        // Taken after the widening and before close(), so it holds the layout that the closing
        // window saves.
        left = list.columns();
        form.close();
    }
    TForm1 again(audio_);
    // The first window was widened from its default 760 by the same 600, so both lists have the
    // same room to share and their widths can be compared.
    again.resize(760 + 600, 460);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    const ListColumnSettings back = again.listView().columns();
    EXPECT_EQ(back.order, left.order);
    // One pixel of tolerance, since sharing the width out again may round differently. The order
    // above has to match exactly.
    for (std::size_t column = 0; column < left.widths.size(); ++column)
        EXPECT_NEAR(back.widths[column], left.widths[column], 1) << column;
}

} // namespace
} // namespace cadmira::app
