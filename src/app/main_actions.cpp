/*
 * Makes the window's commands, mostly from a table: CreateMainActions() turns each row of kActions
 * into a QAction and stores it through the row's member pointer. The product entries, the two
 * toggles and the problems command follow by separate calls, because they need other settings. All
 * of them go through MakeAction(), which ties the action to the window. Nothing is connected to a
 * handler here, and the product entries and toggles still need their captions and checked states
 * from the window.
 */
#include "app/main_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

// The icons are compiled into this static library; its resource initializer has to be
// referenced or the linker drops it. Q_INIT_RESOURCE must be used outside a namespace.
static void InitIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace cadmira::app {

namespace {

struct ActionSpec {
    // A pointer to member lets one loop fill the whole struct; a member without a row would stay
    // null unless it is set separately below.
    QAction* MainActions::*member;
    const char* name;
    const char* caption;
    const char* hint; // empty: the caption serves as the tool tip
    QKeySequence shortcut;
    // An index into kImages.
    int image; // -1: none
};

// An empty {} as the shortcut means no key. Two rows may share an image, as Detect BPM and Refresh
// do, but not a key: Qt treats a key held by two actions of one window as ambiguous and triggers
// neither.
const ActionSpec kActions[] = {
    {&MainActions::actDetectBPM, "actDetectBPM", "Detect BPM", "", QKeySequence("Ctrl+D"), 0},
    {&MainActions::actSaveBPM, "actSaveBPM", "Save BPM", "Save BPM to Tag", QKeySequence("Ctrl+S"),
     1},
    {&MainActions::actStopJob, "actStopJob", "Stop", "Stop the running job",
     QKeySequence(Qt::Key_Escape), 8},
    {&MainActions::actSettings, "actSettings", "Settings", "Show Settings", QKeySequence("F12"), 2},
    {&MainActions::actHelp, "actHelp", "Help", "", QKeySequence("F1"), 3},
    {&MainActions::actSplitMP3, "actSplitMP3", "Split MP3", "", {}, 4},
    {&MainActions::actJoinMP3, "actJoinMP3", "Join MP3", "", {}, 5},
    {&MainActions::actRecordAudio, "actRecordAudio", "Record MP3", "", {}, 6},
    {&MainActions::actConvert, "actConvert", "Convert MP3", "", {}, 7},
    {&MainActions::actRefresh, "actRefresh", "Refresh", "Refresh", QKeySequence("Ctrl+R"), 0},
    {&MainActions::actSelectAll, "actSelectAll", "Select All", "Select All", QKeySequence("Ctrl+A"),
     -1},
    {&MainActions::actUnselectAll, "actUnselectAll", "Unselect All", "Unselect All",
     QKeySequence("Ctrl+U"), -1},
    {&MainActions::actInvert, "actInvert", "Invert", "Invert selection", QKeySequence("Ctrl+V"),
     -1},
    {&MainActions::actUndoSaveBPM,
     "actUndoSaveBPM",
     "Undo",
     "Take back the newest run of saves: each file as it was before it",
     {},
     -1},
    {&MainActions::actExit, "actExit", "Exit", "", QKeySequence("Ctrl+F4"), -1},
    {&MainActions::actPlay, "actPlay", "Play", "Play selected file", QKeySequence("Ctrl+P"), -1},
    {&MainActions::actStop, "actStop", "Stop", "", {}, -1},
    {&MainActions::actPause, "actPause", "Pause", "", {}, -1},
    {&MainActions::actCheckNewVersion,
     "actCheckNewVersion",
     "Check for new versions...",
     "",
     {},
     -1},
    {&MainActions::actAbout, "actAbout", "About", "", {}, -1},
};

// Object names of the "More products" entries, in menu order.
constexpr std::array<const char*, 6> kProductActionNames = {"actGoToSplitter",  "actGoToJoiner",
                                                            "actGoToConverter", "actGoToMidi",
                                                            "actGoToTagEditor", "GoToRecorder"};

// The position is the image number used in kActions and in the toggle calls, so a new icon belongs
// at the end; one put in the middle would shift the pictures of the commands after it.
constexpr std::array<const char*, 11> kImages = {
    ":/icons/detect.svg",     ":/icons/save.svg",        ":/icons/settings.svg",
    ":/icons/help.svg",       ":/icons/split.svg",       ":/icons/join.svg",
    ":/icons/record.svg",     ":/icons/convert.svg",     ":/icons/stop.svg",
    ":/icons/subfolders.svg", ":/icons/only-missing.svg"};

// The window is the action's parent and deletes it. Adding the action to the window as well keeps
// its shortcut working even when no menu or tool bar shows it.
QAction* MakeAction(QWidget& window, const char* name, const QString& caption) {
    auto* action = new QAction(caption, &window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

} // namespace

void LoadIconResources() {
    // The static's initializer runs once, at the first call, and later calls find it done. The
    // comma expression gives the void call a value to store.
    static const bool loaded = (InitIconResources(), true);
    (void)loaded;
}

QIcon ToolBarImage(int index) {
    // The resources have to be registered before a ":/icons/..." path is looked up, or the icon
    // would come out empty.
    LoadIconResources();
    // An image of -1 ends here as a null icon, which leaves the action without a picture; valid
    // numbers are 0 to 10.
    if (index < 0 || index >= static_cast<int>(kImages.size()))
        return {};
    return QIcon(QString::fromLatin1(kImages[static_cast<std::size_t>(index)]));
}

// The returned struct holds plain pointers to actions the window owns, so it must not be used
// after the window is gone.
MainActions CreateMainActions(QWidget& window) {
    MainActions actions;
    for (const ActionSpec& spec : kActions) {
        QAction* action = MakeAction(window, spec.name, QString::fromLatin1(spec.caption));
        const QString hint = QString::fromLatin1(spec.hint);
        // With no hint Qt derives the tool tip from the caption, but the status tip stays empty.
        if (!hint.isEmpty()) {
            action->setToolTip(hint);
            action->setStatusTip(hint);
        }
        action->setShortcut(spec.shortcut);
        action->setIcon(ToolBarImage(spec.image));
        // For the first row this is actions.actDetectBPM = action.
        actions.*spec.member = action;
    }
    // Made without a caption; TForm1::connectLinks() sets the product's name at the same index.
    for (std::size_t i = 0; i < kProductActionNames.size(); ++i)
        actions.productPages[i] = MakeAction(window, kProductActionNames[i], QString());

    // The menus show the whole caption, the tool bar a short one under the icon.
    const auto makeToggle = [&](const char* name, const QString& caption,
                                const QString& buttonCaption, const QString& hint, int image) {
        QAction* action = MakeAction(window, name, caption);
        // Without this Qt would derive the button's text from the long menu caption.
        action->setIconText(buttonCaption);
        // The action starts unchecked; TForm1::showListOptions() sets the state from the loaded
        // options.
        action->setCheckable(true);
        action->setToolTip(hint);
        action->setStatusTip(hint);
        action->setIcon(ToolBarImage(image));
        return action;
    };
    actions.actIncludeSubfolders = makeToggle(
        "actIncludeSubfolders", QStringLiteral("Include Subfolders"), QStringLiteral("Subfolders"),
        QStringLiteral("Include subfolders: list the MP3 files of every folder below the "
                       "selected one too"),
        9);
    actions.actOnlyMissingBpm = makeToggle(
        "actOnlyMissingBpm", QStringLiteral("Only Files Without a BPM"),
        QStringLiteral("Without BPM"),
        QStringLiteral("Only files without a BPM: files whose tag holds a BPM are listed "
                       "unchecked and are not measured"),
        10);
    actions.actProblems = MakeAction(window, "actProblems", QStringLiteral("Problems..."));
    actions.actProblems->setStatusTip(
        QStringLiteral("The files the jobs could not load or save, and why"));
    return actions;
}

} // namespace cadmira::app
