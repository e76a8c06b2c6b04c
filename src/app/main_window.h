#pragma once
// The main window, TForm1: tool bar, folder pane, file list, player group and status
// bar. It only arranges the controls and forwards each command to the part that does
// the work: the job controller (scan, detect, save, list commands), the player, the
// dialogs and the companion links. No file or tag work happens here.
//
// Creation: the design placement and the options' creation values, then the settings
// (LoadSettings), the status bar, the audio layer's start-up; a failed start-up shows its
// box and ends the program once the event loop runs. Closing stops a running job and
// saves the settings; destruction releases the player's stream and then the audio layer.


#include "app/main_actions.h"
#include "audio/audio_library.h"
#include "jobs/job_types.h"
#include "platform/options.h"

#include <QMainWindow>
#include <array>
#include <memory>

class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace cadmira::dialogs {
class ProblemsDialog;
class TAboutForm;
class TfrmSettings;
} // namespace cadmira::dialogs
namespace cadmira::jobs {
class FileListModel;
class JobController;
} // namespace cadmira::jobs
namespace cadmira::player {
class GroupBoxMediaPlayer;
class Player;
} // namespace cadmira::player

namespace cadmira::app {

class FileListView;
class FolderPane;
class JobProgressPanel;
class UndoAction;
class WindowJobView;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDesignLeft = 314;
    static constexpr int kDesignTop = 221;
    static constexpr int kDesignWidth = 760;
    static constexpr int kDesignHeight = 460;

    // `audio` outlives the window; the window frees it when it is destroyed.
    explicit TForm1(audio::AudioLibrary& audio, QWidget* parent = nullptr);
    ~TForm1() override;

    // True when the start-up failed and the program is to end.
    [[nodiscard]] bool endRequested() const { return endRequested_; }

    // Opens the folder the program starts in: `asked` (from the command line) when it
    // is a folder, else the folder listed last, the user's music folder or home. An
    // asked-for path that is not a folder is named in the status bar.
    void openStartFolder(const QString& asked = {});
    // Selects `folder` in the tree and lists its files.
    void openFolder(const QString& folder);

    [[nodiscard]] const Options& options() const { return options_; }
    // The options as the settings dialog edits them (tests set them here).
    [[nodiscard]] Options& editOptions() { return options_; }
    [[nodiscard]] const MainActions& mainActions() const { return actions_; }
    [[nodiscard]] FolderPane& folders() const { return *folders_; }
    [[nodiscard]] jobs::FileListModel& fileList() const { return *fileList_; }
    [[nodiscard]] jobs::JobController& jobs() const { return *jobs_; }
    [[nodiscard]] player::Player& player() const { return *player_; }
    [[nodiscard]] QString statusPanelText(int panel) const;
    // The running job's line in the status bar (also the last job's result).
    [[nodiscard]] JobProgressPanel& jobProgress() const { return *jobPanel_; }
    [[nodiscard]] FileListView& listView() const { return *list_; }

    // Panels 0-2: row count, checked-row count, auto scan.
    void UpdateStatusBar();
    // Opens the list of the files the jobs could not handle (not modal).
    void showProblems();
    // The status bar's count of problems, a button that opens their list; hidden at 0.
    [[nodiscard]] QToolButton& problemsButton() const { return *problemsButton_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // A folder dropped on the window opens it; files (or several folders) are listed.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void createToolBar();
    void createMenus();
    void createStatusBar();
    void connectActions();
    void connectLinks();
    void connectListOptions();
    // The tool-bar toggles show the options.
    void showListOptions();
    void requestEnd();
    // Playing needs a sound device; without one its controls are off and panel 3 says why.
    void disablePlaying(int deviceError);
    // Commands that make no sense while `running` runs are off until it is over.
    void enableCommandsFor(jobs::JobMode running);

    audio::AudioLibrary& audio_;
    Options options_;
    MainActions actions_;
    bool endRequested_ = false;
    bool closeAfterJob_ = false;

    // The list outlives the jobs that fill it and the view that shows it.
    std::unique_ptr<jobs::FileListModel> fileList_;
    std::unique_ptr<jobs::JobController> jobs_;

    QToolBar* toolBar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    FolderPane* folders_ = nullptr;
    FileListView* list_ = nullptr;
    QMenu* popup_ = nullptr;
    std::unique_ptr<player::Player> player_;
    player::GroupBoxMediaPlayer* playerGroup_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::array<QLabel*, 4> statusPanels_{};
    JobProgressPanel* jobPanel_ = nullptr;
    std::unique_ptr<WindowJobView> jobView_;
    dialogs::TfrmSettings* settings_ = nullptr;
    dialogs::TAboutForm* about_ = nullptr;
    QToolButton* problemsButton_ = nullptr;
    dialogs::ProblemsDialog* problems_ = nullptr;
    UndoAction* undo_ = nullptr; // Edit > Undo
};

} // namespace cadmira::app
