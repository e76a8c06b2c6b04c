/*
 * Builds the main window and joins the folder pane, file list, player and job controller. The
 * constructor makes the actions and the list model first, then the widgets that show them, then
 * the connections, and after that loads the settings and starts the audio. From then on an
 * action's signal goes to the job controller or the player, and their signals come back to set the
 * status bar and the enabled commands. The options in options_ are read and changed by the
 * handlers here and shown again after the settings dialog. A close first ends the running job and
 * then saves the settings, and the destructor takes the parts down in a fixed order.
 */
#include "app/main_window.h"

#include "app/audio_startup.h"
#include "app/dropped_paths.h"
#include "app/file_list_view.h"
#include "app/folder_pane.h"
#include "app/job_progress_panel.h"
#include "app/settings.h"
#include "app/start_folder.h"
#include "app/status_texts.h"
#include "app/undo_action.h"
#include "app/window_job_view.h"
#include "app/window_shortcuts.h"
#include "dialogs/about_box.h"
#include "dialogs/outer_links.h"
#include "dialogs/problems_dialog.h"
#include "dialogs/product_info.h"
#include "dialogs/settings_dialog.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/message_box.h"
#include "player/media_player_group.h"
#include "player/player.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace cadmira::app {

namespace {
constexpr int kToolBarHeight = 57;
constexpr QSize kToolButtonSize{69, 52};
constexpr int kToolBarImageSize = 32;
// The first three are fixed widths; the last is a lower limit for the player's panel, which
// stretches.
constexpr std::array<int, 4> kStatusPanelWidths = {100, 100, 100, 50};
constexpr int kMinimumWidth = 300;
constexpr int kMinimumHeight = 200;

// An empty widget of fixed width makes a gap in the tool bar without the line a separator draws.
QWidget* FixedSpacer(int width, QWidget* parent) {
    auto* spacer = new QWidget(parent);
    spacer->setFixedWidth(width);
    return spacer;
}
} // namespace

// The order of the steps is binding: the menus connect to the list made by createControls(), and
// connectActions() needs the status panels, the job panel and the Edit menu. Settings are loaded
// after the widgets exist, because loading them reaches the window as well as the options.
TForm1::TForm1(audio::AudioLibrary& audio, QWidget* parent) : QMainWindow(parent), audio_(audio) {
    LoadIconResources();
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(dialogs::kProgramTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/cadmira.svg")));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAcceptDrops(true);
    move(kDesignLeft, kDesignTop);
    resize(kDesignWidth, kDesignHeight);

    // The options' values at creation; every path of LoadSettings replaces them.
    options_.AutoScan = true;
    options_.ScanFirst = 30;
    options_.DigitsMask = DigitsMaskFor(kDefaultDigits);

    actions_ = CreateMainActions(*this);
    // The model must exist before the controller that works on it and before createControls(),
    // which hands it to the list view.
    fileList_ = std::make_unique<jobs::FileListModel>();
    jobs_ = std::make_unique<jobs::JobController>(*fileList_, options_, audio_);
    createControls();
    createToolBar();
    createMenus();
    createStatusBar();
    connectActions();
    connectLinks();
    connectListOptions();

    LoadSettings(*this, options_, QCoreApplication::applicationFilePath());
    // The check marks were made before the options were loaded, so they are brought in line here.
    showListOptions();
    if (const auto columns = LoadListColumns())
        list_->setColumns(*columns);
    // Replaces the placeholder texts of the first three panels with the real counts and the loaded
    // AutoScan option.
    UpdateStatusBar();
    const AudioStartup startup = StartAudio(this, audio_);
    // requestEnd() just posts the end, so construction goes on and leaves a complete window for
    // the destructor to take down.
    if (startup.endProgram)
        requestEnd();
    if (!startup.deviceOpen)
        disablePlaying(startup.deviceError);

    settings_ = new dialogs::TfrmSettings(options_, this);
    about_ = new dialogs::TAboutForm(this);

    // The tree is filled last; its first selection starts no scan.
    folders_->selectInitialFolder();
}

TForm1::~TForm1() {
    // Nothing may measure or write while the audio layer goes: the job ends first. Then
    // the player's stream goes before the audio layer, and the player's controls before
    // the player they forward to.
    jobs_.reset();
    // The controller was given a pointer to this view, so the view goes after it.
    jobView_.reset();
    // As a child widget it would otherwise be deleted by the base class, after player_ is gone.
    // Deleting it here also takes it off its parent, so it is not deleted twice.
    delete playerGroup_;
    player_.reset();
    audio_.Free();
}

void TForm1::createControls() {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    // Neither side can be dragged down to nothing.
    splitter_->setChildrenCollapsible(false);

    folders_ = new FolderPane(splitter_);
    folders_->setObjectName(QStringLiteral("PanelLeft"));

    auto* right = new QWidget(splitter_);
    right->setObjectName(QStringLiteral("PanelRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);

    list_ = new FileListView(right);
    list_->setModel(fileList_.get());
    rightLayout->addWidget(list_, 1);

    player_ = std::make_unique<player::Player>(audio_);
    // The player asks for its target through this function, so it needs no knowledge of the list.
    // An empty list or no selected row gives nullopt, meaning there is nothing to play.
    player_->setSelectionSource([this]() -> std::optional<player::PlayTarget> {
        const int row = list_->selectedRow();
        if (fileList_->rowCount() == 0 || row < 0)
            return std::nullopt;
        return player::PlayTarget{fileList_->cell(row, jobs::FileListModel::Filepath),
                                  fileList_->cell(row, jobs::FileListModel::Filename)};
    });
    playerGroup_ = new player::GroupBoxMediaPlayer(*player_, right);
    rightLayout->addWidget(playerGroup_);

    // Both widgets already have the splitter as their parent; adding them in this order fixes
    // index 0 as the left side and 1 as the right, which the stretch factors and sizes below rely
    // on.
    splitter_->addWidget(folders_);
    splitter_->addWidget(right);
    // When the window is resized the folder pane keeps its width and the right side takes the
    // change.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({FolderPane::kWidth, kDesignWidth - FolderPane::kWidth});
    setCentralWidget(splitter_);
}

void TForm1::createToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("TntToolBar1"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    // Keeps a right click from opening the main window's own menu, through which the tool bar
    // could be hidden.
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar_->setIconSize(QSize(kToolBarImageSize, kToolBarImageSize));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setFixedHeight(kToolBarHeight);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    // The tool bar makes the button itself when the action is added, so the button has to be
    // fetched afterwards to set its size.
    const auto addButton = [this](QAction* action) {
        toolBar_->addAction(action);
        // At least the design size; wider where the desktop's font needs it, so that no
        // caption is cut short.
        if (QWidget* button = toolBar_->widgetForAction(action))
            button->setMinimumSize(kToolButtonSize);
    };
    addButton(actions_.actDetectBPM);
    addButton(actions_.actSaveBPM);
    addButton(actions_.actStopJob);
    addButton(actions_.actSettings);
    addButton(actions_.actHelp);
    toolBar_->addSeparator();
    addButton(actions_.actIncludeSubfolders);
    addButton(actions_.actOnlyMissingBpm);
    toolBar_->addWidget(FixedSpacer(35, toolBar_));
    addButton(actions_.actSplitMP3);
    addButton(actions_.actJoinMP3);
    addButton(actions_.actRecordAudio);
    addButton(actions_.actConvert);
    toolBar_->addWidget(FixedSpacer(8, toolBar_));
}

// The menus add the same QAction objects as the tool bar, so enabling, checking or renaming an
// action once changes it everywhere it is shown.
void TForm1::createMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    file->addAction(actions_.actDetectBPM);
    file->addAction(actions_.actSaveBPM);
    file->addAction(actions_.actStopJob);
    file->addAction(actions_.actRefresh);
    file->addSeparator();
    file->addAction(actions_.actIncludeSubfolders);
    file->addAction(actions_.actOnlyMissingBpm);
    file->addAction(actions_.actProblems);
    file->addSeparator();
    file->addAction(actions_.actExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // connectActions() finds this menu by its object name to hand it to the undo action, so the
    // two strings must agree.
    edit->setObjectName(QStringLiteral("mnuEdit"));
    edit->addAction(actions_.actSelectAll);
    edit->addAction(actions_.actUnselectAll);
    edit->addAction(actions_.actInvert);
    edit->addSeparator();
    edit->addAction(actions_.actUndoSaveBPM);
    edit->addSeparator();
    edit->addAction(actions_.actSettings);

    QMenu* playerMenu = menuBar()->addMenu(QStringLiteral("&Player"));
    playerMenu->setObjectName(QStringLiteral("mnuPlayer"));
    playerMenu->addAction(actions_.actPlay);
    playerMenu->addAction(actions_.actStop);
    playerMenu->addAction(actions_.actPause);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(actions_.actHelp);
    QMenu* more = help->addMenu(QStringLiteral("More products"));
    more->setObjectName(QStringLiteral("mnuMoreProducts"));
    // These entries have no text yet; connectLinks() sets it later and the menu follows.
    for (QAction* page : actions_.productPages)
        more->addAction(page);
    help->addAction(actions_.actCheckNewVersion);
    help->addSeparator();
    help->addAction(actions_.actAbout);

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("TntPopupMenu1"));
    popup_->addAction(actions_.actSelectAll);
    popup_->addAction(actions_.actUnselectAll);
    popup_->addAction(actions_.actInvert);
    popup_->addSeparator();
    popup_->addAction(actions_.actRefresh);
    popup_->addSeparator();
    popup_->addAction(actions_.actPlay);
    popup_->addAction(actions_.actDetectBPM);
    popup_->addAction(actions_.actSaveBPM);
    popup_->addAction(actions_.actStopJob);
    // popup() takes a position on the screen, so the signal has to carry one. It returns at once,
    // without waiting for a choice.
    connect(list_, &FileListView::popupRequested, popup_,
            [this](const QPoint& position) { popup_->popup(position); });
}

void TForm1::createStatusBar() {
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("TntStatusBar1"));
    const std::array<QString, 4> designTexts = {
        QStringLiteral("0 file(s)"), QStringLiteral("0 selected"), QStringLiteral("AutoScan: ON"),
        QStringLiteral(" Stopped")};
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        auto* panel = new QLabel(designTexts[i], statusBar_);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setMinimumWidth(kStatusPanelWidths[i]);
        // The first three panels get a fixed width and no stretch; the last one gets a minimum and
        // stretch 1, which gives it the free space.
        const bool last = i + 1 == statusPanels_.size();
        if (!last)
            panel->setFixedWidth(kStatusPanelWidths[i]);
        // The player's panel takes the rest of the bar, so a file name is not cut short;
        // however narrow the window, it keeps room for its "Stopped" and "Paused".
        if (last)
            panel->setMinimumWidth(
                std::max(kStatusPanelWidths[i],
                         panel->fontMetrics().horizontalAdvance(QStringLiteral(" Stopped ")) +
                             2 * panel->margin() + panel->frameWidth() * 2));
        statusBar_->addWidget(panel, last ? 1 : 0);
        statusPanels_[i] = panel;
    }
    problemsButton_ = new QToolButton(statusBar_);
    problemsButton_->setObjectName(QStringLiteral("btnProblems"));
    problemsButton_->setAutoRaise(true);
    problemsButton_->setToolTip(QStringLiteral("Show the files the jobs could not load or save"));
    // Stays hidden until the problem list reports a count above zero; see connectListOptions().
    problemsButton_->hide();
    // Permanent widgets stay visible while the status bar shows a temporary message, such as an
    // action's status tip, which covers the panels added with addWidget().
    statusBar_->addPermanentWidget(problemsButton_);
    // The job's line gives way before the player's panel does (it shortens its text).
    jobPanel_ = new JobProgressPanel(statusBar_);
    statusBar_->addPermanentWidget(jobPanel_);
    setStatusBar(statusBar_);
}

// Runs after the controls, menus and status bar are made, since it uses widgets from all three.
void TForm1::connectActions() {
    // Exit takes the same way as the window's close button, through closeEvent(), so a running job
    // is ended and the settings are saved.
    connect(actions_.actExit, &QAction::triggered, this, &QWidget::close);

    jobView_ = std::make_unique<WindowJobView>(*this, *jobPanel_, &options_);
    jobs_->setView(jobView_.get());
    // No job runs yet, and busyChanged has not reported anything; from here on that signal
    // switches Stop.
    actions_.actStopJob->setEnabled(false);
    connect(jobs_.get(), &jobs::JobController::busyChanged, this, [this](bool busy) {
        actions_.actStopJob->setEnabled(busy);
        // When the job is over, None matches no command's own mode, so Detect, Save and Refresh
        // are all enabled again.
        enableCommandsFor(busy ? jobs_->jobMode() : jobs::JobMode::None);
    });
    connect(actions_.actStopJob, &QAction::triggered, jobs_.get(), &jobs::JobController::stop);
    connect(folders_, &FolderPane::folderChanged, jobs_.get(),
            &jobs::JobController::treeSelectionChanged);
    connect(actions_.actDetectBPM, &QAction::triggered, jobs_.get(),
            &jobs::JobController::detectBpm);
    connect(actions_.actSaveBPM, &QAction::triggered, jobs_.get(), &jobs::JobController::saveBpm);
    // Refresh lists the folder the tree shows (what the user sees selected), or the
    // dropped files the list holds; nothing while the list is empty.
    connect(actions_.actRefresh, &QAction::triggered, this, [this] {
        // An empty currentFolder() stands for a list of dropped files, which has no folder to
        // scan; the controller's own refresh() takes that case.
        const QString folder = folders_->selectedFolderPath();
        if (fileList_->rowCount() == 0 || jobs_->currentFolder().isEmpty() || folder.isEmpty())
            jobs_->refresh();
        else
            jobs_->scanFolder(folder);
    });
    connect(folders_, &FolderPane::pathRefused, jobPanel_, &JobProgressPanel::showNote);
    connect(actions_.actSelectAll, &QAction::triggered, jobs_.get(),
            &jobs::JobController::selectAll);
    connect(actions_.actUnselectAll, &QAction::triggered, jobs_.get(),
            &jobs::JobController::unselectAll);
    connect(actions_.actInvert, &QAction::triggered, jobs_.get(), &jobs::JobController::invert);
    connect(fileList_.get(), &jobs::FileListModel::listChanged, this, &TForm1::UpdateStatusBar);
    // The path box edits text with keys the window's commands own (Ctrl+U, Ctrl+A...).
    // The combo box holds the focus for its text box and hands it the keys.
    GiveWindowShortcutsPriority(*folders_->ShellComboBox1(), *this);

    connect(actions_.actSettings, &QAction::triggered, this, [this] {
        // exec() returns when the dialog closes. The panels and toggles are then set from the
        // options whatever the result was, which changes nothing if the options are the same.
        settings_->exec();
        UpdateStatusBar();
        showListOptions();
    });
    connect(actions_.actAbout, &QAction::triggered, this, [this] { about_->exec(); });
    UndoAction::Hooks undoHooks;
    // The undo rewrites files, so a running job is ended first. The hook passes on the
    // controller's answer, which is false when the job cannot be ended now.
    undoHooks.beforeUndo = [this] { return jobs_->stopAndWait(); };
    // Lists the files again, so the rows show what the undo put back.
    undoHooks.afterUndo = [this] { jobs_->refresh(); };
    undo_ = new UndoAction(actions_.actUndoSaveBPM,
                           menuBar()->findChild<QMenu*>(QStringLiteral("mnuEdit")), this,
                           std::move(undoHooks));
    // A job's saves are the next undo's.
    connect(jobs_.get(), &jobs::JobController::jobEnded, undo_, &UndoAction::historyChanged);

    connect(actions_.actPlay, &QAction::triggered, player_.get(), &player::Player::play);
    connect(actions_.actStop, &QAction::triggered, player_.get(), &player::Player::stop);
    connect(actions_.actPause, &QAction::triggered, player_.get(), &player::Player::pause);
    // Goes through the action and not straight to the player, so a double click does nothing while
    // Play is disabled for want of a sound device.
    connect(list_, &QAbstractItemView::doubleClicked, actions_.actPlay, &QAction::trigger);
    // Panel 3 belongs to the player; UpdateStatusBar() leaves it alone.
    connect(player_.get(), &player::Player::statusTextChanged, statusPanels_[3], &QLabel::setText);
}

void TForm1::connectListOptions() {
    // Connected to triggered, which a user's click sends but setChecked() does not. With toggled,
    // showListOptions() would run these handlers and start a scan just by showing the options.
    connect(actions_.actIncludeSubfolders, &QAction::triggered, this, [this](bool on) {
        options_.IncludeSubfolders = on;
        // The list follows at once: the selected folder is listed again, with or without
        // what lies below it.
        if (const QString folder = folders_->selectedFolderPath(); !folder.isEmpty())
            jobs_->scanFolder(folder);
    });
    // Turning the option on unchecks rows that hold a BPM; turning it off leaves the check marks
    // as they are.
    connect(actions_.actOnlyMissingBpm, &QAction::triggered, this, [this](bool on) {
        options_.OnlyMissingBpm = on;
        // Rows listed already follow too; a listing in progress does the rest.
        if (on)
            fileList_->uncheckRowsWithTagBpm();
    });
    connect(actions_.actProblems, &QAction::triggered, this, &TForm1::showProblems);
    connect(problemsButton_, &QToolButton::clicked, this, &TForm1::showProblems);
    connect(&jobs_->problems(), &jobs::ProblemList::countChanged, this, [this](int count) {
        // A count of 0 also gets a text, but the next line hides the button then.
        problemsButton_->setText(count == 1 ? QStringLiteral("1 problem")
                                            : QStringLiteral("%1 problems").arg(count));
        problemsButton_->setVisible(count > 0);
    });
}

// setChecked() sends no triggered signal, so the handlers in connectListOptions() do not run.
void TForm1::showListOptions() {
    actions_.actIncludeSubfolders->setChecked(options_.IncludeSubfolders);
    actions_.actOnlyMissingBpm->setChecked(options_.OnlyMissingBpm);
}

void TForm1::showProblems() {
    // The dialog is made at the first request and kept as a child of the window, so later calls
    // show the same one.
    if (problems_ == nullptr) {
        // The list belongs to the job controller. The dialog and its text function refer to it and
        // do not copy it, so they follow the list as it changes.
        jobs::ProblemList& list = jobs_->problems();
        problems_ = new dialogs::ProblemsDialog(
            list, [&list] { return list.toText(); }, this);
    }
    problems_->show();
    // show() does nothing for a dialog that is already open, so it is also brought to the front
    // and given the focus.
    problems_->raise();
    problems_->activateWindow();
}

void TForm1::connectLinks() {
    using dialogs::Companion;
    const std::pair<QAction*, Companion> companions[] = {
        {actions_.actSplitMP3, Companion::Splitter},
        {actions_.actJoinMP3, Companion::Joiner},
        {actions_.actRecordAudio, Companion::Recorder},
        {actions_.actConvert, Companion::Converter},
    };
    // The lambda takes its own copy of the companion, because the table is local and gone by the
    // time a click comes.
    for (const auto& [action, companion] : companions) {
        connect(action, &QAction::triggered, this,
                [this, companion] { dialogs::StartCompanion(companion, this); });
    }
    connect(actions_.actHelp, &QAction::triggered, this, [] { dialogs::OpenHelpPage(); });
    connect(actions_.actCheckNewVersion, &QAction::triggered, this,
            [] { dialogs::OpenHomePage(); });
    // Product and action are paired by index, so kMoreProducts must follow the order of
    // kProductActionNames and hold no more entries than productPages has room for, which is six.
    for (std::size_t i = 0; i < dialogs::kMoreProducts.size(); ++i) {
        const dialogs::Product product = dialogs::kMoreProducts[i];
        QAction* entry = actions_.productPages[i];
        entry->setText(dialogs::ProductName(product));
        connect(entry, &QAction::triggered, this, [product] { dialogs::OpenProductPage(product); });
    }
}

QString TForm1::statusPanelText(int panel) const {
    // A panel number outside 0 to 3 gives an empty text.
    if (panel < 0 || panel >= static_cast<int>(statusPanels_.size()))
        return {};
    return statusPanels_[static_cast<std::size_t>(panel)]->text();
}

// Takes its numbers from the model and the options at each call, so it can be called at any time
// once the status bar exists.
void TForm1::UpdateStatusBar() {
    statusPanels_[0]->setText(FilesPanelText(fileList_->rowCount()));
    statusPanels_[1]->setText(SelectedPanelText(fileList_->checkedCount()));
    statusPanels_[2]->setText(AutoScanPanelText(options_.AutoScan));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A running job ends after its current file. When it is waiting for one of its own
    // message boxes (the close came from inside that box), the window closes once the
    // job has ended.
    if (!jobs_->stopAndWait()) {
        event->ignore();
        // Connected just once, however often the user tries to close the window while the job
        // waits.
        if (!closeAfterJob_) {
            closeAfterJob_ = true;
            // Queued, so close() runs from the event loop after the controller has finished
            // sending jobEnded, and not in the middle of its work.
            connect(jobs_.get(), &jobs::JobController::jobEnded, this, &QWidget::close,
                    Qt::QueuedConnection);
        }
        return;
    }
    // Reached only when no job holds the window open, so a refused close writes nothing.
    SaveSettings(*this, options_, QCoreApplication::applicationFilePath());
    SaveListColumns(list_->columns());
    SaveLastFolder(jobs_->currentFolder());
    event->accept();
}

// Without the acceptance here Qt would not deliver the drop, so dropEvent() is reached just for
// content that can be opened.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && CanOpen(event->mimeData()->urls()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const auto dropped = PathsToOpen(event->mimeData()->urls());
    if (!dropped)
        return;
    event->acceptProposedAction();
    // An empty folder means that single files were dropped; they are listed as they are and the
    // tree is not touched.
    if (dropped->folder.isEmpty()) {
        jobs_->listFiles(dropped->files);
        return;
    }
    openFolder(dropped->folder);
}

void TForm1::openFolder(const QString& folder) {
    // Picked in the tree, the folder scans as any folder the user picks; when the tree
    // shows it already (the list may hold other files now), it is scanned again.
    const QString before = folders_->selectedFolderPath();
    // A changed selection reaches the controller through folderChanged, so a direct scan as well
    // would ask for the folder twice. The direct call covers a folder the tree cannot select and
    // one it already shows: with "/music" selected and "/music" asked for, no change is signalled.
    if (!folders_->selectFolder(folder) || folders_->selectedFolderPath() == before)
        jobs_->scanFolder(folder);
}

void TForm1::openStartFolder(const QString& asked) {
    // The candidates are the folder asked for, the one saved by the last close, the user's music
    // folder and the home folder.
    const StartFolder start = ChooseStartFolder(
        asked, LoadLastFolder(), QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
        QDir::homePath());
    openFolder(start.folder);
    // After the folder's scan has started, so that the line keeps it.
    if (!start.refused.isEmpty())
        jobPanel_->showNote(RefusedFolderText(start.refused));
}

// enableCommandsFor() does not touch these three actions, so a job that starts or ends later does
// not enable them again.
void TForm1::disablePlaying(int deviceError) {
    for (QAction* action : {actions_.actPlay, actions_.actStop, actions_.actPause})
        action->setEnabled(false);
    playerGroup_->setEnabled(false);
    playerGroup_->setToolTip(NoDeviceToolTip(deviceError));
    statusPanels_[3]->setText(NoDeviceStatusText());
    statusPanels_[3]->setToolTip(NoDeviceToolTip(deviceError));
}

// Called with the running job's mode, or None when idle. During a Detect, for example, Detect is
// disabled while Save and Refresh stay usable.
void TForm1::enableCommandsFor(jobs::JobMode running) {
    // Detect during a Detect, or Save during a Save, would only start it over; Refresh
    // during a Save would leave it part done and list the folder anew.
    actions_.actDetectBPM->setEnabled(running != jobs::JobMode::DetectBpm);
    actions_.actSaveBPM->setEnabled(running != jobs::JobMode::SaveBpm);
    actions_.actRefresh->setEnabled(running != jobs::JobMode::SaveBpm);
}

void TForm1::requestEnd() {
    // main() reads this through endRequested() and then neither opens a folder nor shows the
    // window. The event loop still has to run for the posted call, which makes the program's exit
    // status 1; closeEvent() is not involved, so no settings are saved.
    endRequested_ = true;
    // Ends the event loop as soon as it runs; the window is not shown meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

} // namespace cadmira::app
