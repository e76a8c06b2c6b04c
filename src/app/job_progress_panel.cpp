/*
 * Holds the status line as separate pieces of text and rebuilds the label from them. Each show
 * method replaces the pieces it concerns and ends in refresh(), which joins them and shortens the
 * result to the label's present width; resizeEvent() calls refresh() too, since the fit depends on
 * that width. The full line is kept as the label's tool tip, which text() reads back. A new job
 * clears the dropped text and the note, while the queued text stays until showQueued() replaces
 * it.
 */
#include "app/job_progress_panel.h"

#include "jobs/time_left.h"
#include "platform/directory_listing.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace cadmira::app {

namespace {

constexpr int kLabelWidth = 300; // wanted; less when the window is narrow
constexpr int kShortestLabel = 60;
constexpr int kBarWidth = 120;
constexpr int kShortestFileName = 60;

QString ModeList(const std::vector<jobs::JobMode>& modes) {
    QStringList names;
    for (const jobs::JobMode mode : modes)
        names << JobModeName(mode);
    return names.join(QStringLiteral(", "));
}

QString PhaseVerb(jobs::JobPhase phase) {
    switch (phase) {
    case jobs::JobPhase::Listing:
        return QStringLiteral("Listing");
    case jobs::JobPhase::Measuring:
        return QStringLiteral("Measuring");
    case jobs::JobPhase::Saving:
        return QStringLiteral("Saving");
    }
    return {};
}

// Brings its own leading comma and is empty for zero failures, so callers append it without a
// test.
QString FailedText(int failed) {
    return failed > 0 ? QStringLiteral(", %1 failed").arg(failed) : QString();
}

} // namespace

QString JobModeName(jobs::JobMode mode) {
    switch (mode) {
    case jobs::JobMode::ScanFolder:
        return QStringLiteral("Scan");
    case jobs::JobMode::DetectBpm:
        return QStringLiteral("Detect BPM");
    case jobs::JobMode::SaveBpm:
        return QStringLiteral("Save BPM");
    case jobs::JobMode::None:
        break;
    }
    return {};
}

JobProgressPanel::JobProgressPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("JobProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("JobProgressText"));
    // Its width never follows the text, so the player's panel keeps its room whatever
    // the file is called; the text is shortened to the width it gets.
    label_->setMinimumWidth(kShortestLabel);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Gives refresh() a width to shorten against before the layout has set the real one.
    label_->resize(kLabelWidth, label_->height());
    label_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("JobProgressBar"));
    bar_->setFixedWidth(kBarWidth);
    bar_->setFormat(QStringLiteral("%v/%m"));
    bar_->setTextVisible(true);
    bar_->hide();
    layout->addWidget(label_, 1);
    layout->addWidget(bar_);
}

QString JobProgressPanel::text() const {
    return label_->toolTip();
}

// queued_ is left alone, because what waits for the job is reported separately through
// showQueued().
void JobProgressPanel::showStarted(jobs::JobMode mode) {
    dropped_.clear();
    note_.clear();
    phase_ = JobModeName(mode) + QStringLiteral("...");
    file_.clear();
    detail_.clear();
    bar_->setRange(0, 0); // busy until the first count comes
    bar_->show();
    refresh();
}

void JobProgressPanel::showProgress(const jobs::JobProgress& progress) {
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, so a total of 0 is shown as
    // 0/1.
    bar_->setRange(0, std::max(progress.total, 1));
    bar_->setValue(progress.done);
    bar_->show();
    phase_ = PhaseVerb(progress.phase);
    file_ = platform::FileNamePart(progress.currentFile);
    // Both parts start with a comma, so either may be missing: without an estimate the detail is
    // just ", 1 failed".
    detail_.clear();
    if (const auto left = jobs::SecondsLeft(progress))
        detail_ = QStringLiteral(", ") + jobs::TimeLeftText(*left);
    detail_ += FailedText(progress.failed);
    refresh();
}

void JobProgressPanel::showQueued(const std::vector<jobs::JobMode>& queued) {
    queued_ = queued.empty() ? QString()
                             : ModeList(queued) + QStringLiteral(" will run when this job is done");
    refresh();
}

void JobProgressPanel::showDropped(const std::vector<jobs::JobMode>& dropped) {
    dropped_ = dropped.empty() ? QString() : ModeList(dropped) + QStringLiteral(" was not run");
    refresh();
}

void JobProgressPanel::showEnded(const jobs::JobSummary& summary) {
    bar_->hide();
    QString text;
    switch (summary.mode) {
    case jobs::JobMode::ScanFolder:
        text = QStringLiteral("Listed %1 file(s)").arg(summary.total);
        break;
    case jobs::JobMode::DetectBpm:
        text = QStringLiteral("Measured %1 file(s)").arg(summary.done);
        break;
    // Failed and skipped files are taken off the done count: 10 done with 2 failed and 3 skipped
    // gives "Saved 5 file(s)".
    case jobs::JobMode::SaveBpm:
        text =
            QStringLiteral("Saved %1 file(s)").arg(summary.done - summary.failed - summary.skipped);
        break;
    case jobs::JobMode::None:
        break;
    }
    // A stopped job's text replaces the sentence chosen above; the failed and skipped counts still
    // follow it.
    if (summary.stopped)
        text =
            QStringLiteral("Stopped after %1 of %2 file(s)").arg(summary.done).arg(summary.total);
    text += FailedText(summary.failed);
    if (summary.skipped > 0)
        text += QStringLiteral(", %1 skipped (no tempo measured)").arg(summary.skipped);
    // The result takes the place of the phase with no file after it, so it stays as the head of
    // the line until the next job.
    phase_ = text;
    file_.clear();
    detail_.clear();
    refresh();
}

void JobProgressPanel::showNote(const QString& note) {
    note_ = note;
    refresh();
}

QSize JobProgressPanel::sizeHint() const {
    // isVisibleTo() tells whether the bar would show once the panel does; isVisible() would be
    // false for as long as the window is hidden. The wanted width is 420 with the bar and 300
    // without.
    const int bar = bar_->isVisibleTo(this) ? kBarWidth : 0;
    return {kLabelWidth + bar, QWidget::sizeHint().height()};
}

void JobProgressPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void JobProgressPanel::refresh() {
    // "Measuring song.mp3, 2 min left, 1 failed; Save BPM will run when this job is done"
    const QString head = file_.isEmpty() ? phase_ : phase_ + QLatin1Char(' ');
    QString tail = detail_;
    // The first part gets no "; " when nothing stands before it. Testing head and tail is enough,
    // as a file name always puts at least a space into head.
    for (const QString& part : {queued_, dropped_, note_})
        if (!part.isEmpty())
            tail += (head.isEmpty() && tail.isEmpty() ? QString() : QStringLiteral("; ")) + part;
    label_->setToolTip(head + file_ + tail);
    const QFontMetrics metrics = label_->fontMetrics();
    // The file name gives way first. In a label 300 wide with 220 for head and tail it gets 80;
    // with 280 it would get 20, is raised to 60, and the joined line is then cut at its right end.
    const int room = label_->width() - metrics.horizontalAdvance(head + tail);
    const QString file =
        metrics.elidedText(file_, Qt::ElideMiddle, std::max(room, kShortestFileName));
    label_->setText(metrics.elidedText(head + file + tail, Qt::ElideRight, label_->width()));
}

} // namespace cadmira::app
