// The player's commands and display, driven through its group of controls over an audio
// layer whose playback clock the test moves.
#include "player/media_player_group.h"
#include "player/player.h"
#include "player/track_bar.h"

#include "fakes/fake_audio.h"

#include <QDial>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace cadmira::player {
namespace {

using audio::FakeAudio;

// This is 10,584,000, and three minutes make 31,752,000, which still fits the int values of the
// track bar.
constexpr audio::QWord kMinute = 60 * 44100 * 4; // bytes of 16-bit stereo at 44.1 kHz

// The script counts in seconds, so Minutes(3) lasts 180.
FakeAudio::FileScript Minutes(double minutes) {
    FakeAudio::FileScript file;
    file.seconds = minutes * 60;
    return file;
}

// Joins the player to a fake audio layer and to its controls. Playback moves through Advance() and
// the display catches up on a Tick(), so a test that checks the elapsed time or the bar after
// playback calls both, in that order.
class PlayerTest : public testing::Test {
protected:
    PlayerTest() {
        audio.Init(-1, 44100, 0, nullptr);
        audio.scriptFile("/music/a.mp3", Minutes(3));
        audio.scriptFile("/music/b.mp3", Minutes(2));
        audio.failFile("/music/broken.mp3");
        // Drops the setup's own calls from the log, so that it holds just what the player asks for
        // during the test. PlayWithoutSelectionOnlyStartsTheTimer needs the log to start empty.
        audio.clearCalls();
        player.setSelectionSource([this] { return selected; });
        QObject::connect(&player, &Player::statusTextChanged,
                         [this](const QString& text) { status = text; });
    }

    void Select(const char* name) {
        selected = PlayTarget{QStringLiteral("/music/") + QLatin1String(name), QLatin1String(name)};
    }
    // Looks the channel up anew by the player's current handle, so it follows the player to a
    // newly opened stream. The player must have a stream.
    FakeAudio::Channel Current() const { return audio.channel(player.PlayStream()).value(); }
    void Advance(audio::QWord bytes) { audio.advance(player.PlayStream(), bytes); }
    long Calls(const std::string& name) const {
        const auto names = audio.callNames();
        return std::count(names.begin(), names.end(), name);
    }
    std::string Elapsed() const { return group.lbTime1()->text().toStdString(); }
    std::string Total() const { return group.lbTime2()->text().toStdString(); }
    // Fires the tick by hand instead of waiting 500 ms, and does so even while the timer is
    // stopped.
    void Tick() { emit group.Timer1()->timeout({}); }

    // Built in this order and destroyed in reverse, so the player can still release its stream
    // through the audio layer.
    FakeAudio audio;
    Player player{audio};
    GroupBoxMediaPlayer group{player};
    std::optional<PlayTarget> selected;
    // Seeded with the idle text, since no signal has come yet. A test that still finds it after a
    // command knows that no other status was sent.
    QString status = QStringLiteral(" Stopped");
};

TEST_F(PlayerTest, StartsIdle) {
    EXPECT_EQ(group.objectName(), "GroupBoxMediaPlayer");
    EXPECT_EQ(group.title(), "Media Player");
    EXPECT_EQ(group.height(), 73);
    EXPECT_EQ(Elapsed(), "00:00 /");
    EXPECT_EQ(Total(), "00:00");
    EXPECT_EQ(group.VolumeControl()->value(), 50);
    EXPECT_FALSE(group.Timer1()->isActive());
    EXPECT_EQ(group.Timer1()->interval(), 500);
    EXPECT_EQ(player.PlayStream(), 0u);
    // Pause, Stop and the dial before anything was played change nothing and do not fail.
    group.btnPause()->click();
    group.VolumeControl()->setValue(70);
    Tick();
    EXPECT_TRUE(audio.openHandles().empty());
    EXPECT_EQ(Elapsed(), "00:00 /");
}

TEST_F(PlayerTest, PlayOpensTheSelectedFileWithTheDialVolume) {
    // No stream exists yet, so the value has to wait in the dial until the file is opened.
    group.VolumeControl()->setValue(30);
    Select("a.mp3");
    group.btnPlay()->click();
    ASSERT_NE(player.PlayStream(), 0u);
    EXPECT_EQ(Current().path, "/music/a.mp3");
    EXPECT_EQ(Current().state, audio::kActivePlaying);
    EXPECT_EQ(Current().volume, 30);
    EXPECT_EQ(group.TrackBarPlay()->maximum(), static_cast<int>(3 * kMinute));
    // A step is one second, 176,400 bytes, and a page is ten.
    EXPECT_EQ(group.TrackBarPlay()->singleStep(), static_cast<int>(kMinute / 60));
    EXPECT_EQ(group.TrackBarPlay()->pageStep(), static_cast<int>(kMinute / 6));
    EXPECT_EQ(Total(), "03:00");
    EXPECT_EQ(status, " Played - a.mp3");
    EXPECT_TRUE(group.Timer1()->isActive());
    EXPECT_EQ(Current().flags, 0u);

    group.VolumeControl()->setValue(80); // turning the dial reaches the playing stream
    EXPECT_EQ(Current().volume, 80);

    // A minute and a quarter is 13,230,000 bytes, or 75 seconds, which reads 01:15.
    Advance(kMinute + kMinute / 4);
    Tick();
    EXPECT_EQ(Elapsed(), "01:15 /");
    EXPECT_EQ(group.TrackBarPlay()->value(), static_cast<int>(kMinute + kMinute / 4));
}

TEST_F(PlayerTest, PauseTogglesAndResumesWhereItStopped) {
    Select("a.mp3");
    player.play();
    Advance(kMinute);
    group.btnPause()->click();
    EXPECT_EQ(Current().state, audio::kActivePaused);
    Advance(kMinute); // time passes, the paused stream stays put
    group.btnPause()->click();
    EXPECT_EQ(Current().state, audio::kActivePlaying);
    EXPECT_EQ(Current().position, kMinute);
    EXPECT_EQ(status, " Played - a.mp3");
    EXPECT_TRUE(group.Timer1()->isActive());
}

TEST_F(PlayerTest, PlayResumesThePausedFileWhileTheStatusNamesTheSelection) {
    Select("a.mp3");
    player.play();
    const audio::Handle first = player.PlayStream();
    Advance(kMinute);
    // With the selection changed before the pause, the handle and path below tell which file
    // play() took.
    Select("b.mp3");
    player.pause();
    player.play();
    EXPECT_EQ(player.PlayStream(), first);
    EXPECT_EQ(Current().path, "/music/a.mp3");
    EXPECT_EQ(Current().state, audio::kActivePlaying);
    EXPECT_EQ(Current().position, kMinute);
    EXPECT_EQ(status, " Played - b.mp3");
}

TEST_F(PlayerTest, PlayWhilePlayingRestartsTheSelectedFile) {
    Select("a.mp3");
    player.play();
    const audio::Handle first = player.PlayStream();
    Advance(kMinute);
    // The selection is the same, yet the file is opened again under a new handle and the old
    // stream is not merely rewound.
    player.play();
    EXPECT_NE(player.PlayStream(), first);
    EXPECT_EQ(audio.openHandles(), std::vector<audio::Handle>{player.PlayStream()})
        << "the previous stream is released";
    EXPECT_EQ(Current().position, 0u);
    EXPECT_EQ(Current().state, audio::kActivePlaying);
}

TEST_F(PlayerTest, StopRewindsResetsTheTimesAndKeepsTheBar) {
    Select("a.mp3");
    player.play();
    Advance(kMinute);
    Tick();
    // The bar stands at one minute. Stop leaves it there, whereas the tick after the end of a file
    // moves it to 0.
    const int bar = group.TrackBarPlay()->value();
    group.btnStop()->click();
    EXPECT_EQ(Current().state, audio::kActiveStopped);
    EXPECT_EQ(Current().position, 0u);
    EXPECT_EQ(Elapsed(), "00:00 /");
    EXPECT_EQ(Total(), "00:00");
    EXPECT_FALSE(group.Timer1()->isActive());
    EXPECT_EQ(status, " Stopped");
    EXPECT_EQ(group.TrackBarPlay()->value(), bar);

    // Pause on a stopped stream does not start it; Play opens the file anew.
    const audio::Handle stopped = player.PlayStream();
    player.pause();
    EXPECT_EQ(Current().state, audio::kActiveStopped);
    Select("b.mp3");
    player.play();
    EXPECT_NE(player.PlayStream(), stopped);
    EXPECT_EQ(Current().path, "/music/b.mp3");
    EXPECT_EQ(Total(), "02:00");
}

TEST_F(PlayerTest, TheEndOfTheFileRewindsWithinOneTick) {
    Select("b.mp3");
    player.play();
    // Ten minutes on a file of two: the fake stops the stream at its end, which the ASSERT below
    // confirms before the tick is tried.
    Advance(10 * kMinute);
    ASSERT_EQ(Current().state, audio::kActiveStopped);
    Tick();
    EXPECT_EQ(Current().position, 0u);
    EXPECT_EQ(group.TrackBarPlay()->value(), 0);
    EXPECT_EQ(Elapsed(), "00:00 /");
    // Unlike Stop, the end of the file changes neither the status nor the running timer.
    EXPECT_EQ(status, " Played - b.mp3");
    EXPECT_TRUE(group.Timer1()->isActive());
}

TEST_F(PlayerTest, MovingTheBarSeeksOnlyBeyondTheThreshold) {
    Select("a.mp3");
    player.play();
    Advance(kMinute);
    Tick(); // the timer's own update: no seek
    // Counts from the start of the test, so the numbers below add up and do not start over.
    auto seeks = [this] { return Calls("ChannelSetPosition"); };
    // The tick moved the bar by a whole minute, so the size of the bar's own move cannot alone be
    // what causes a seek.
    EXPECT_EQ(seeks(), 0);

    TMyTrackBar* bar = group.TrackBarPlay();
    bar->setValue(static_cast<int>(kMinute + 1000)); // 1000 bytes: taken as the timer's
    EXPECT_EQ(seeks(), 0);
    EXPECT_EQ(Current().position, kMinute);
    bar->setValue(static_cast<int>(2 * kMinute));
    EXPECT_EQ(seeks(), 1);
    EXPECT_EQ(Current().position, 2 * kMinute);
    // Together with the 1000 bytes ignored above, this pins the threshold: 1001 bytes do seek,
    // here backwards.
    bar->setValue(static_cast<int>(2 * kMinute - 1001));
    EXPECT_EQ(Current().position, 2 * kMinute - 1001);
    // The keyboard moves the bar by a second, which seeks.
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(Current().position, 2 * kMinute - 1001 + kMinute / 60);
}

TEST_F(PlayerTest, AFileThatCannotBeOpenedPlaysAndShowsNothing) {
    Select("a.mp3");
    player.play();
    Advance(kMinute);
    Tick();
    selected = PlayTarget{QStringLiteral("/music/broken.mp3"), QStringLiteral("broken.mp3")};
    player.play();
    EXPECT_EQ(player.PlayStream(), 0u);
    EXPECT_TRUE(audio.openHandles().empty()) << "the previous file is cut off";
    EXPECT_EQ(status, " Played - broken.mp3");
    EXPECT_EQ(group.TrackBarPlay()->maximum(), 0);
    EXPECT_EQ(Total(), "00:00");
    player.pause();
    Tick();
    // The bar's maximum is 0, so it clamps 5000 to its empty range, and there is no stream to seek
    // in either.
    group.TrackBarPlay()->setValue(5000);
    EXPECT_EQ(Elapsed(), "00:00 /");
    EXPECT_TRUE(audio.openHandles().empty());
}

TEST_F(PlayerTest, PlayWithoutSelectionOnlyStartsTheTimer) {
    player.play();
    EXPECT_TRUE(group.Timer1()->isActive());
    EXPECT_EQ(player.PlayStream(), 0u);
    // Not even a call with the null handle may reach the audio layer.
    EXPECT_TRUE(audio.calls().empty());
    EXPECT_EQ(status, " Stopped");
}

TEST_F(PlayerTest, ReleasesItsStreamWhenDestroyed) {
    // The fixture's player outlives the test body, so its destruction could not be checked here.
    // This one ends with the inner block.
    FakeAudio own;
    own.Init(-1, 44100, 0, nullptr);
    {
        Player transient(own);
        transient.setSelectionSource([] {
            return PlayTarget{QStringLiteral("/x.mp3"), QStringLiteral("x.mp3")};
        });
        // The path was never scripted; the fake opens such files too.
        transient.play();
        ASSERT_EQ(own.openHandles().size(), 1u);
    }
    EXPECT_TRUE(own.openHandles().empty());
}

TEST_F(PlayerTest, TimeLabelsFollowTheMiddleOfTheBar) {
    // Qt puts off the resize event of a hidden widget until it is shown, so the group is shown
    // first.
    group.show();
    // The bar is 168 narrower than the group: 568 gives 400, and the 505 further down gives 337.
    group.resize(505 + 63, 73); // makes the bar 400 wide
    ASSERT_EQ(group.TrackBarPlay()->width(), 400);
    // Half of 400 plus 40.
    EXPECT_EQ(group.lbTime1()->x(), 240);
    const int elapsedEnd = 240 + group.lbTime1()->sizeHint().width();
    // The total time stands 80 past the bar's middle, at 280, unless the elapsed time reaches that
    // far. Then it starts 4 pixels after that label, so the result depends on the font.
    EXPECT_EQ(group.lbTime2()->x(), std::max(280, elapsedEnd + 4));
    group.resize(505, 73);
    group.FormResize();
    // Integer division makes the half 168, so the label stands at 208.
    EXPECT_EQ(group.lbTime1()->x(), 337 / 2 + 40);
    EXPECT_GE(group.lbTime2()->x(), 337 / 2 + 80);
}

} // namespace
} // namespace cadmira::player
