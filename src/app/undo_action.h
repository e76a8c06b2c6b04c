#pragma once
// Edit > Undo: the action names what it will take back ("Undo Save BPM: 1,253 files,
// 10:42") and is disabled when nothing is left; triggered, it takes that run back
// beside the window (the entry counting the files as they go), then says what it did.
// What it names is read from the history of saves beside the window too: when the
// window starts, after each job and each undo, and when the Edit menu opens after
// another program (cadmira-cli) wrote to the history.

#include "history/undo_newest.h"

#include <QFutureWatcher>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace cadmira::app {

class UndoAction : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Before the undo: false to leave it (the running job would not stop).
        std::function<bool()> beforeUndo;
        // After it: the rows show the tags as they are now.
        std::function<void()> afterUndo;
    };
    UndoAction(QAction* action, QMenu* menu, QWidget* window, Hooks hooks);
    // An undo still running is stopped after its files in hand, and waited for.
    ~UndoAction() override;

    [[nodiscard]] bool running() const { return undo_ != nullptr; }

public slots:
    // Reads anew what the next undo takes back.
    void historyChanged();

private:
    void undo();
    void show(const std::optional<history::NextUndo>& next);
    // Whether the history's files changed since they were last read.
    [[nodiscard]] bool historyTouched();

    QAction* action_;
    QWidget* window_;
    Hooks hooks_;
    std::optional<history::NextUndo> next_;
    QFutureWatcher<std::optional<history::NextUndo>>* reading_ = nullptr;
    bool readAgain_ = false;
    QFutureWatcher<history::UndoSummary>* undo_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    qint64 seenSize_ = -1;
    qint64 seenTime_ = -1;
};

} // namespace cadmira::app
