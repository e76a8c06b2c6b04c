/*
 * Keeps one menu action in step with the history of saves and runs the undo behind it. Reading the
 * history and undoing both run on pool threads, and a non-null reading_ or undo_ marks that work
 * as in flight. historyChanged() starts a read, show() puts its result into next_ and the action,
 * and undo() takes back what next_ holds. When the undo ends, its finished handler reports, calls
 * the hook and starts a new read.
 */
#include "app/undo_action.h"

#include "app/undo_summary_text.h"
#include "history/history_file.h"
#include "platform/message_box.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QtConcurrent/QtConcurrent>

namespace cadmira::app {

namespace {

// Runs on a pool thread and touches no member of UndoAction. A history that cannot be read gives
// the same result as an empty one, so the action is just disabled.
std::optional<history::NextUndo> ReadNextUndo() {
    history::History history;
    std::string error;
    if (!history::ReadUserHistory(history, error))
        return std::nullopt;
    return history::NextUndoOf(history);
}

} // namespace

UndoAction::UndoAction(QAction* action, QMenu* menu, QWidget* window, Hooks hooks)
    : QObject(window), action_(action), window_(window), hooks_(std::move(hooks)) {
    show(std::nullopt);
    connect(action_, &QAction::triggered, this, &UndoAction::undo);
    if (menu != nullptr)
        connect(menu, &QMenu::aboutToShow, this, [this] {
            if (historyTouched())
                historyChanged();
        });
    historyChanged();
}

// The flag goes up before the wait, so a long undo ends early. The wait itself is needed because
// the worker's progress callback holds `this`.
UndoAction::~UndoAction() {
    stop_->store(true);
    if (undo_ != nullptr)
        undo_->waitForFinished();
    if (reading_ != nullptr)
        reading_->waitForFinished();
}

// Compares size and time with the last look and stores the new pair, so a second call without a
// write in between returns false. A missing file counts as -1 for both, so its creation or removal
// is a change too.
bool UndoAction::historyTouched() {
    const QFileInfo info(QFile::decodeName(history::HistoryPath().c_str()));
    const qint64 size = info.exists() ? info.size() : -1;
    const qint64 time = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    const bool touched = size != seenSize_ || time != seenTime_;
    seenSize_ = size;
    seenTime_ = time;
    return touched;
}

// At most one read runs at a time. Requests that come during it collapse into readAgain_, so five
// of them cause one further read. The file's size and time are noted before the read starts, so a
// write during it still shows as a change at the next menu opening.
void UndoAction::historyChanged() {
    if (undo_ != nullptr)
        return; // read once the undo is over
    if (reading_ != nullptr) {
        readAgain_ = true;
        return;
    }
    (void)historyTouched();
    reading_ = new QFutureWatcher<std::optional<history::NextUndo>>(this);
    connect(reading_, &QFutureWatcher<std::optional<history::NextUndo>>::finished, this, [this] {
        const auto next = reading_->result();
        reading_->deleteLater();
        // Cleared before the call below, which would otherwise take this read as still running and
        // only set readAgain_ again.
        reading_ = nullptr;
        if (readAgain_) {
            readAgain_ = false;
            historyChanged();
            return;
        }
        // While an undo runs, the entry shows its progress and must not be overwritten.
        if (undo_ == nullptr)
            show(next);
    });
    reading_->setFuture(QtConcurrent::run(&ReadNextUndo));
}

void UndoAction::show(const std::optional<history::NextUndo>& next) {
    next_ = next;
    action_->setEnabled(next.has_value());
    action_->setText(next ? UndoMenuText(*next, QLocale(), QDateTime::currentDateTime())
                          : UndoNothingText());
}

void UndoAction::undo() {
    // Nothing else writes tags meanwhile: the running job ends after its files in hand.
    if (undo_ != nullptr || !next_ || (hooks_.beforeUndo && !hooks_.beforeUndo()))
        return;
    action_->setEnabled(false);
    // A copy for the progress callback, so the worker thread never reads next_.
    const history::NextUndo shown = *next_;
    undo_ = new QFutureWatcher<history::UndoSummary>(this);
    connect(undo_, &QFutureWatcher<history::UndoSummary>::finished, this, [this] {
        const history::UndoSummary summary = undo_->result();
        undo_->deleteLater();
        // Must be null before historyChanged() below, which returns at once while an undo is set.
        undo_ = nullptr;
        platform::MessageBoxRequest box;
        box.owner = window_;
        box.caption = UndoSummaryCaption(summary);
        box.text = UndoSummaryText(summary, QLocale());
        box.icon = summary.skipped + summary.failed > 0 || !summary.error.empty()
                       ? QMessageBox::Warning
                       : QMessageBox::Information;
        platform::ShowMessageBox(box);
        if (hooks_.afterUndo)
            hooks_.afterUndo();
        historyChanged();
    });
    // Told on the undo's thread; shown on the window's (dropped once this is gone).
    auto progress = [this, shown](int done, int total) {
        QMetaObject::invokeMethod(
            this,
            [this, shown, done, total] {
                action_->setText(UndoProgressText(shown, done, total, QLocale()));
            },
            Qt::QueuedConnection);
    };
    undo_->setFuture(QtConcurrent::run([stop = stop_, progress] {
        return history::UndoNewestRun([stop] { return stop->load(); }, progress);
    }));
}

} // namespace cadmira::app
