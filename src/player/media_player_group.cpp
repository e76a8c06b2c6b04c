/*
 * Builds the player's controls and wires them both ways to a Player. Clicks, dial turns, bar moves
 * and timer ticks go to the player's slots; the player's signals come back to set the bar, the two
 * time labels and the timer. Because a bar change made by the user is a request to seek, changes
 * that come from the player are made with the bar's signals blocked. Placement starts from fixed
 * design coordinates, and a resize shifts or stretches the right-hand parts before the time labels
 * are placed from the bar's new width.
 */
#include "player/media_player_group.h"

#include "player/player.h"
#include "player/track_bar.h"

#include <QDial>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace cadmira::player {

namespace {
// The group is laid out for a width of 505 pixels; the bar, the "Volume" label and the
// dial's panel keep their distance to the right edge when it grows.
constexpr int kDesignWidth = 505;
// Ends at 104 + 337 = 441, which leaves 64 pixels to the right edge at the design width.
constexpr QRect kTrackBarRect{104, 34, 337, 25};
constexpr QPoint kVolumeLabelPos{450, 4};
constexpr QRect kVolumePanelRect{445, 20, 55, 55};
constexpr QPoint kTime1Pos{232, 16};
constexpr QPoint kTime2Pos{272, 16};
constexpr QSize kButtonSize{31, 30};
constexpr int kLabelGap = 40;
constexpr int kLabelSpace = 4;
} // namespace

// The controls are created as children of the group or of its panels, so Qt deletes them with it.
// The connections are made last, once every control they name exists.
GroupBoxMediaPlayer::GroupBoxMediaPlayer(Player& player, QWidget* parent)
    : QGroupBox(tr("Media Player"), parent), player_(player) {
    setObjectName(QStringLiteral("GroupBoxMediaPlayer"));
    setFixedHeight(kHeight);
    resize(kDesignWidth, kHeight);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar2"));
    auto* buttons = new QHBoxLayout(toolBar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    btnPlay_ = makeButton(toolBar, "btnPlay", QStyle::SP_MediaPlay, tr("Play selected file"));
    btnStop_ = makeButton(toolBar, "btnStop", QStyle::SP_MediaStop, tr("Stop"));
    btnPause_ = makeButton(toolBar, "btnPause", QStyle::SP_MediaPause, tr("Pause"));
    // Three buttons take 93 pixels from x = 6, so the tool bar ends at 99, just before the
    // position bar at 104.
    toolBar->setGeometry(6, 32, 3 * kButtonSize.width(), kButtonSize.height());

    trackBar_ = new TMyTrackBar(this);
    trackBar_->setObjectName(QStringLiteral("TrackBarPlay"));
    trackBar_->setGeometry(kTrackBarRect);

    lbTime1_ = new QLabel(QStringLiteral("00:00 /"), this);
    lbTime1_->setObjectName(QStringLiteral("lbTime1"));
    lbTime1_->move(kTime1Pos);
    lbTime2_ = new QLabel(QStringLiteral("00:00"), this);
    lbTime2_->setObjectName(QStringLiteral("lbTime2"));
    lbTime2_->move(kTime2Pos);

    lbVolume_ = new QLabel(tr("Volume"), this);
    lbVolume_->setObjectName(QStringLiteral("lbVolume"));
    lbVolume_->move(kVolumeLabelPos);
    volumePanel_ = new QFrame(this);
    volumePanel_->setObjectName(QStringLiteral("PanelVolume"));
    volumePanel_->setGeometry(kVolumePanelRect);
    volume_ = new QDial(volumePanel_);
    volume_->setObjectName(QStringLiteral("VolumeControl"));
    volume_->setRange(0, 100);
    // Set before valueChanged is connected, so the player is not told of this value.
    volume_->setValue(Player::kInitialVolume);
    volume_->setToolTip(tr("Volume Control"));
    volume_->setCursor(Qt::PointingHandCursor);
    // 73 - 20 - 4 = 49 pixels, which keeps the dial inside the group's height; in the 55-pixel
    // panel it is then centred at x = 3.
    constexpr int kDialSize = kHeight - kVolumePanelRect.top() - 4;
    volume_->setGeometry((kVolumePanelRect.width() - kDialSize) / 2, 0, kDialSize, kDialSize);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kTimerIntervalMs);

    connect(btnPlay_, &QToolButton::clicked, &player_, &Player::play);
    connect(btnStop_, &QToolButton::clicked, &player_, &Player::stop);
    connect(btnPause_, &QToolButton::clicked, &player_, &Player::pause);
    connect(volume_, &QDial::valueChanged, &player_, &Player::setVolume);
    connect(trackBar_, &QSlider::valueChanged, &player_, &Player::barChanged);
    connect(timer_, &QTimer::timeout, &player_, &Player::tick);

    // The player asks for the timer on every play, even when it already runs. Starting an active
    // QTimer again would restart its interval and delay the next tick.
    connect(&player_, &Player::timerEnabledChanged, timer_, [this](bool enabled) {
        if (!enabled) {
            timer_->stop();
        } else if (!timer_->isActive()) {
            timer_->start();
        }
    });
    connect(&player_, &Player::barMaximumChanged, this, &GroupBoxMediaPlayer::setBarMaximum);
    connect(&player_, &Player::barStepsChanged, trackBar_, [this](int second, int tenSeconds) {
        trackBar_->setSingleStep(second);
        trackBar_->setPageStep(tenSeconds);
    });
    connect(&player_, &Player::barPositionChanged, this, &GroupBoxMediaPlayer::showBarPosition);
    // The total time stands to the right of this label, so a change in this text's width means
    // placing both again.
    connect(&player_, &Player::elapsedTextChanged, lbTime1_, [this](const QString& text) {
        lbTime1_->setText(text);
        lbTime1_->adjustSize();
        FormResize();
    });
    // Nothing is placed after this label, so it only needs its new size.
    connect(&player_, &Player::totalTextChanged, lbTime2_, [this](const QString& text) {
        lbTime2_->setText(text);
        lbTime2_->adjustSize();
    });
}

QToolButton* GroupBoxMediaPlayer::makeButton(QWidget* bar, const char* name, int icon,
                                             const QString& hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSize);
    button->setIconSize(QSize(24, 24));
    button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
    button->setToolTip(hint);
    // The bar must have its layout by now; the constructor creates it before the first button.
    bar->layout()->addWidget(button);
    return button;
}

// Only x is computed; both labels keep their height. With the bar at its design width of 337,
// lbTime1 goes to 337 / 2 + 40 = 208 and lbTime2 to 248, or further right if the elapsed text
// needs more than 36 pixels.
void GroupBoxMediaPlayer::FormResize() {
    lbTime1_->move(trackBar_->width() / 2 + kLabelGap, lbTime1_->y());
    // 40 pixels further, or further still where the desktop's font makes the elapsed time
    // wider than that (long files show three-digit minutes).
    const int afterElapsed = lbTime1_->x() + lbTime1_->sizeHint().width() + kLabelSpace;
    lbTime2_->move(std::max(lbTime1_->x() + kLabelGap, afterElapsed), lbTime2_->y());
}

void GroupBoxMediaPlayer::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // Must come before FormResize, which reads the bar's width.
    anchorRight();
    FormResize();
}

void GroupBoxMediaPlayer::anchorRight() {
    // Measured from the design width, not from the last size, so repeated resizes do not add up.
    // At 605 pixels grow is 100: the bar becomes 437 wide and the label moves to x = 550. In a
    // narrower group grow is negative, and the bar's width stops at 0.
    const int grow = width() - kDesignWidth;
    trackBar_->resize(std::max(0, kTrackBarRect.width() + grow), kTrackBarRect.height());
    lbVolume_->move(kVolumeLabelPos.x() + grow, kVolumeLabelPos.y());
    volumePanel_->move(kVolumePanelRect.left() + grow, kVolumePanelRect.top());
}

void GroupBoxMediaPlayer::setBarMaximum(int maximum) {
    // Range and position set by the player are not moves of the user: they must not seek.
    const QSignalBlocker quiet(trackBar_);
    // A maximum below the current value makes the slider lower its value too, which would
    // otherwise reach Player::barChanged as a move.
    trackBar_->setMaximum(maximum);
}

void GroupBoxMediaPlayer::showBarPosition(int position) {
    // While the user holds the bar, the timer leaves it where the user has it.
    if (trackBar_->isSliderDown()) {
        // Only the bar is held back; the elapsed time has its own signal and keeps counting.
        return;
    }
    const QSignalBlocker quiet(trackBar_);
    trackBar_->setValue(position);
}

} // namespace cadmira::player
