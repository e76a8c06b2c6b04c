#pragma once
// The "Media Player" group below the file list: the play, stop and pause buttons, the
// position bar with the elapsed and total time, the volume dial and the 500 ms display
// timer. It only arranges these controls and forwards them to a Player.
//
// How the main window uses it:
//     player_ = std::make_unique<player::Player>(audio);
//     player_->setSelectionSource([this] { /* selected row's "Filepath" and caption */ });
//     connect(player_.get(), &Player::statusTextChanged, /* status bar panel 3 */);
//     auto* group = new player::GroupBoxMediaPlayer(*player_, rightPane); // below the list
//     connect(actPlay, &QAction::triggered, player_.get(), &Player::play);  // also Ctrl+P,
//     connect(actStop, ..., &Player::stop);  connect(actPause, ..., &Player::pause);
//     and a double click on a row runs play as well.
// The group keeps its time labels placed itself whenever it is resized; FormResize() is
// the same placement for a window that wants to run it from its own resize event.
// The player must outlive the group.

#include <QGroupBox>

class QDial;
class QFrame;
class QLabel;
class QTimer;
class QToolButton;
class QWidget;

namespace cadmira::player {

class Player;
class TMyTrackBar;

class GroupBoxMediaPlayer : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kHeight = 73;
    static constexpr int kTimerIntervalMs = 500;

    explicit GroupBoxMediaPlayer(Player& player, QWidget* parent = nullptr);

    // Places the time labels after the bar's middle: lbTime1 at half the bar's width
    // plus 40, lbTime2 40 pixels further (or just after lbTime1's text if that is wider).
    void FormResize();

    [[nodiscard]] QToolButton* btnPlay() const { return btnPlay_; }
    [[nodiscard]] QToolButton* btnStop() const { return btnStop_; }
    [[nodiscard]] QToolButton* btnPause() const { return btnPause_; }
    [[nodiscard]] TMyTrackBar* TrackBarPlay() const { return trackBar_; }
    [[nodiscard]] QDial* VolumeControl() const { return volume_; }
    [[nodiscard]] QLabel* lbTime1() const { return lbTime1_; }
    [[nodiscard]] QLabel* lbTime2() const { return lbTime2_; }
    [[nodiscard]] QTimer* Timer1() const { return timer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* makeButton(QWidget* bar, const char* name, int icon, const QString& hint);
    void anchorRight();
    void showBarPosition(int position);
    void setBarMaximum(int maximum);

    Player& player_;
    QToolButton* btnPlay_ = nullptr;
    QToolButton* btnStop_ = nullptr;
    QToolButton* btnPause_ = nullptr;
    TMyTrackBar* trackBar_ = nullptr;
    QLabel* lbTime1_ = nullptr;
    QLabel* lbTime2_ = nullptr;
    QLabel* lbVolume_ = nullptr;
    QFrame* volumePanel_ = nullptr;
    QDial* volume_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace cadmira::player
