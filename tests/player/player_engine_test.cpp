// The player over the real audio layer, playing MP3 fixtures on SDL's dummy output (which
// consumes audio in real time without a sound card).
#include "player/media_player_group.h"
#include "player/player.h"
#include "player/track_bar.h"

#include "audio/audio_engine.h"
#include "platform/directory_listing.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace cadmira::player {
namespace {

namespace ts = cadmira::testsupport;

// Each test has its own engine, player and controls, while the encoded fixtures are shared by the
// suite. A test that needs another file should add it under a new name and leave the shared ones
// as they are.
class PlayerEngineTest : public testing::Test {
protected:
    // The six-second files are played in part, while the one of 0.8 seconds is short enough to end
    // while a test waits.
    static void SetUpTestSuite() {
        folder = std::make_unique<ts::TempDir>();
        ts::writeBytes(*folder / "long.mp3", ts::encodeMp3(ts::clickTrack(120, 6.0)));
        ts::writeBytes(*folder / "other.mp3", ts::encodeMp3(ts::clickTrack(100, 6.0)));
        ts::writeBytes(*folder / "short.mp3", ts::encodeMp3(ts::clickTrack(120, 0.8)));
        ts::writeBytes(*folder / kLatin1Name, ts::encodeMp3(ts::clickTrack(120, 2.0)));
    }
    static void TearDownTestSuite() { folder.reset(); }

    PlayerEngineTest() {
        // An ASSERT cannot stand in a constructor because it returns from the function, so a
        // failed start is reported here and the test body still runs.
        EXPECT_TRUE(engine.Init(-1, 44100, 0, nullptr)) << engine.ErrorGetCode();
        // The player asks for the selection through this callback, so assigning `selected` is
        // enough to change what it is told next.
        player.setSelectionSource([this] { return selected; });
        QObject::connect(&player, &Player::statusTextChanged,
                         [this](const QString& text) { status = text; });
    }
    ~PlayerEngineTest() override {
        // The stream lives in the engine and has to go first. Members are destroyed after this
        // body, when the engine has already been freed.
        player.releaseStream();
        engine.Free();
    }

    void Select(const char* name) {
        selected = PlayTarget{QString::fromStdString((*folder / name).string()),
                              QString::fromLatin1(name)};
    }
    std::uint32_t State() { return engine.ChannelIsActive(player.PlayStream()); }
    audio::QWord Position() { return engine.ChannelGetPosition(player.PlayStream()); }
    // Waits (serving the event loop, so the player's timer ticks) until `done` holds.
    template <typename Condition> bool WaitFor(Condition done, int ms = 3000) {
        return QTest::qWaitFor(done, ms);
    }
    // A failed query gives -1, which as an unsigned QWord is the largest number and would pass the
    // comparison, so it is ruled out first.
    bool WaitForPlayback(audio::QWord beyond) {
        return WaitFor(
            [&] { return Position() != static_cast<audio::QWord>(-1) && Position() > beyond; });
    }

    // In UTF-8 the byte E9 opens a sequence of three bytes, which the dot after it breaks.
    static constexpr char kLatin1Name[] = "caf\xE9.mp3"; // not UTF-8
    static inline std::unique_ptr<ts::TempDir> folder;
    // The order matters: the player is built on the engine and the group on the player, and they
    // are destroyed in reverse.
    audio::AudioEngine engine;
    Player player{engine};
    GroupBoxMediaPlayer group{player};
    std::optional<PlayTarget> selected;
    QString status;
};

// 44,100 frames of 4 bytes make a second, so a tenth is 17,640 bytes.
constexpr audio::QWord kTenthOfASecond = 44100 * 4 / 10;

TEST_F(PlayerEngineTest, PlayPausePauseGoesOnFromTheSamePlace) {
    Select("long.mp3");
    group.btnPlay()->click();
    ASSERT_NE(player.PlayStream(), 0u) << engine.ErrorGetCode();
    EXPECT_EQ(State(), audio::kActivePlaying);
    EXPECT_EQ(group.lbTime2()->text(), "00:06");
    ASSERT_TRUE(WaitForPlayback(kTenthOfASecond));

    group.btnPause()->click();
    EXPECT_EQ(State(), audio::kActivePaused);
    const audio::QWord paused = Position();
    // A running stream would move on by about 52,920 bytes in this time.
    QTest::qWait(300);
    EXPECT_EQ(Position(), paused);
    group.btnPause()->click();
    EXPECT_EQ(State(), audio::kActivePlaying);
    EXPECT_TRUE(WaitForPlayback(paused));
    EXPECT_EQ(status, " Played - long.mp3");
}

TEST_F(PlayerEngineTest, PlayResumesThePausedFileAndRestartsAPlayingOne) {
    Select("long.mp3");
    player.play();
    const audio::Handle first = player.PlayStream();
    ASSERT_TRUE(WaitForPlayback(kTenthOfASecond));
    // Selected before the pause, so the play() below has to choose between the paused stream and
    // the new selection.
    Select("other.mp3");
    player.pause();
    const audio::QWord paused = Position();
    player.play();
    EXPECT_EQ(player.PlayStream(), first) << "the paused file goes on";
    EXPECT_EQ(State(), audio::kActivePlaying);
    EXPECT_GE(Position(), paused);
    EXPECT_EQ(status, " Played - other.mp3");

    player.play(); // while playing: the selected file from the start
    EXPECT_NE(player.PlayStream(), first);
    EXPECT_EQ(engine.ChannelGetLength(first), static_cast<audio::QWord>(-1))
        << "the previous stream is released";
    // The earlier position was more than a tenth of a second in, so a smaller one shows a fresh
    // start.
    EXPECT_LT(Position(), paused);
    EXPECT_EQ(State(), audio::kActivePlaying);
}

TEST_F(PlayerEngineTest, StopResetsTheTimesAndTheNextPlayOpensAnew) {
    Select("long.mp3");
    player.play();
    // Gets the stream past 70,560 bytes, so that the zero below comes from a rewind and not from a
    // stream that never moved.
    ASSERT_TRUE(WaitForPlayback(4 * kTenthOfASecond));
    const audio::Handle stopped = player.PlayStream();
    group.btnStop()->click();
    EXPECT_EQ(State(), audio::kActiveStopped);
    // Stop keeps the stream open: a released one would answer -1 here.
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(group.lbTime1()->text(), "00:00 /");
    EXPECT_EQ(group.lbTime2()->text(), "00:00");
    EXPECT_FALSE(group.Timer1()->isActive());
    EXPECT_EQ(status, " Stopped");
    player.play();
    EXPECT_NE(player.PlayStream(), stopped);
    EXPECT_EQ(State(), audio::kActivePlaying);
}

TEST_F(PlayerEngineTest, TheEndOfTheFileRewindsWithinOneTick) {
    Select("short.mp3");
    player.play();
    ASSERT_TRUE(WaitFor([this] { return State() == audio::kActiveStopped; }));
    // The timer runs on; its next tick finds the stream stopped and rewinds it.
    EXPECT_TRUE(group.Timer1()->isActive());
    // The empty braces build the signal's private argument, which lets the test fire a tick
    // without waiting out the interval.
    emit group.Timer1()->timeout({});
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(group.TrackBarPlay()->value(), 0);
    EXPECT_EQ(group.lbTime1()->text(), "00:00 /");
    // Reaching the end is not a Stop command, so the status stays as it was.
    EXPECT_EQ(status, " Played - short.mp3");
}

TEST_F(PlayerEngineTest, DraggingTheBarSeeks) {
    Select("long.mp3");
    player.play();
    // The bar counts bytes, so half its range is half the file, roughly 529,200 for six seconds.
    const int middle = group.TrackBarPlay()->maximum() / 2;
    ASSERT_GT(middle, 0);
    group.TrackBarPlay()->setValue(middle);
    // Allows the seek to land one 4-byte frame short.
    EXPECT_GE(Position(), static_cast<audio::QWord>(middle) - 4);
    // Playback goes on during the check, hence a window of one second, 176,400 bytes, and not an
    // exact position.
    EXPECT_LT(Position(), static_cast<audio::QWord>(middle) + 10 * kTenthOfASecond);
    // The timer's own updates do not seek back.
    QTest::qWait(2 * GroupBoxMediaPlayer::kTimerIntervalMs + 100);
    // The stream has played on during the wait, so the 4-byte allowance is no longer needed.
    EXPECT_GE(Position(), static_cast<audio::QWord>(middle));
}

// The row's path holds the file name's own bytes (as the jobs list them), and the
// player opens exactly those.
TEST_F(PlayerEngineTest, ANameThatIsNotUtf8Plays) {
    // Select() would not do here, as fromStdString() reads the bytes as UTF-8 and would lose the
    // E9.
    selected = PlayTarget{platform::DecodeFileName((*folder / kLatin1Name).native()),
                          QStringLiteral("caf\uFFFD.mp3")};
    group.btnPlay()->click();
    ASSERT_NE(player.PlayStream(), 0u) << engine.ErrorGetCode();
    EXPECT_TRUE(WaitForPlayback(kTenthOfASecond));
}

TEST_F(PlayerEngineTest, AFileThatCannotBeOpenedPlaysNothing) {
    // The file exists and has the right extension, so it is the content that gets refused.
    ts::writeBytes(*folder / "noise.mp3", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    Select("noise.mp3");
    player.play();
    EXPECT_EQ(player.PlayStream(), 0u);
    // The status names the selection even though nothing was opened.
    EXPECT_EQ(status, " Played - noise.mp3");
    EXPECT_EQ(group.lbTime2()->text(), "00:00");
    // Lets a tick pass without a stream, which must leave the elapsed time at zero.
    QTest::qWait(GroupBoxMediaPlayer::kTimerIntervalMs + 100);
    EXPECT_EQ(group.lbTime1()->text(), "00:00 /");
}

} // namespace
} // namespace cadmira::player
