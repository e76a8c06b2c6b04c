#pragma once
// The main window's commands. Each is one QAction: the tool bar buttons, menu entries and
// popup menu entries that show it all run it, and its shortcut works anywhere in the
// window. Object names are the action names.

#include <QIcon>
#include <array>

class QAction;
class QWidget;

namespace cadmira::app {

struct MainActions {
    QAction* actDetectBPM = nullptr;
    QAction* actSaveBPM = nullptr;
    // Ends the running job after the files in hand (Esc); enabled while a job runs.
    QAction* actStopJob = nullptr;
    QAction* actSettings = nullptr;
    QAction* actHelp = nullptr;
    QAction* actSplitMP3 = nullptr;
    QAction* actJoinMP3 = nullptr;
    QAction* actRecordAudio = nullptr;
    QAction* actConvert = nullptr;
    QAction* actRefresh = nullptr;
    QAction* actSelectAll = nullptr;
    QAction* actUnselectAll = nullptr;
    QAction* actInvert = nullptr;
    // Puts back the BPM the last run that saved replaced, from the log of saves.
    QAction* actUndoSaveBPM = nullptr;
    QAction* actExit = nullptr;
    QAction* actPlay = nullptr;
    QAction* actStop = nullptr;
    QAction* actPause = nullptr;
    QAction* actCheckNewVersion = nullptr;
    QAction* actAbout = nullptr;
    // Tool-bar toggles of the options of the same names: a folder's rows include those
    // of every folder below it; rows whose tag holds a BPM are neither measured nor saved.
    QAction* actIncludeSubfolders = nullptr;
    QAction* actOnlyMissingBpm = nullptr;
    // Opens the list of the files the jobs could not handle.
    QAction* actProblems = nullptr;
    // The "More products" entries: splitter, joiner, converter, MIDI converter, tag
    // editor, recorder. Their captions are the products' names.
    std::array<QAction*, 6> productPages{};
};

// Makes the program's icons (":/icons/...") available; safe to call more than once.
void LoadIconResources();

// The tool bar images, by index: 0 detect, 1 save, 2 settings, 3 help, 4 split, 5 join,
// 6 record, 7 convert, 8 stop, 9 include subfolders, 10 only files without a BPM.
QIcon ToolBarImage(int index);

// Creates every action as a child of `window` and adds it to the window, so that its
// shortcut works wherever the focus is in it.
MainActions CreateMainActions(QWidget& window);

} // namespace cadmira::app
