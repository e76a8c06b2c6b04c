#pragma once
// Playback of the selected row's file through one stream of the audio layer.
//
// The player holds no widgets: it tells its view what to show through signals, and the
// view (GroupBoxMediaPlayer) forwards the user's commands, the dial, the bar and the
// 500 ms timer to it. The main window
//   - creates one Player over its AudioLibrary and gives it a selection source that
//     returns the selected row's "Filepath" cell and caption (std::nullopt without a
//     selection);
//   - connects statusTextChanged to status bar panel 3 (" Stopped" at start);
//   - runs play for actPlay (Ctrl+P, menus) and for a double click on a row, stop and
//     pause for actStop / actPause;
//   - destroys the player (which releases its stream) before it frees the audio layer.
// All of it runs on the UI thread.

#include "audio/audio_library.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace cadmira::player {

// The row a command acts on: where its file is, and the name the status bar shows.
struct PlayTarget {
    QString path;
    QString caption;
};

class Player : public QObject {
    Q_OBJECT
public:
    using SelectionSource = std::function<std::optional<PlayTarget>()>;

    static constexpr int kInitialVolume = 50;
    // Moves of the bar smaller than this are the timer's own updates, not a seek.
    static constexpr std::int64_t kSeekThresholdBytes = 1000;

    explicit Player(audio::AudioLibrary& audio, QObject* parent = nullptr);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void setSelectionSource(SelectionSource source);

    // The player's stream handle, 0 until a file was opened (and after a failed open).
    [[nodiscard]] audio::Handle PlayStream() const { return playStream_; }

    // Releases the stream now (the window calls this, or destroys the player, before it
    // frees the audio layer).
    void releaseStream();

public slots:
    // Resumes a paused stream; otherwise opens the selected row's file anew and plays it
    // from the start. Switches the display timer on in every case.
    void play();
    // Stops and rewinds; resets both time labels and switches the timer off.
    void stop();
    // Pauses a playing stream, resumes a paused one.
    void pause();
    // The dial: applied to the current stream and to every stream opened later.
    void setVolume(int volume);
    // The timer's tick: rewinds a stream that has ended, then reports the position.
    void tick();
    // The position bar changed to `barPosition`; seeks when that is more than the
    // threshold away from where the stream is.
    void barChanged(int barPosition);

signals:
    void statusTextChanged(const QString& text);
    void timerEnabledChanged(bool enabled);
    // The bar's range is 0..maximum steps; its position in steps.
    void barMaximumChanged(int maximum);
    // Steps of one second and of ten seconds, for the arrow keys, the wheel and clicks
    // beside the handle.
    void barStepsChanged(int second, int tenSeconds);
    void barPositionChanged(int position);
    void elapsedTextChanged(const QString& text); // lbTime1
    void totalTextChanged(const QString& text);   // lbTime2

private:
    void openSelected(const PlayTarget& target);
    // The bar's range, steps and the total time for a stream of `length` bytes.
    void showLength(audio::QWord length);
    [[nodiscard]] std::int32_t milliseconds(audio::QWord bytes);

    audio::AudioLibrary& audio_;
    SelectionSource selection_;
    audio::Handle playStream_ = 0;
    // Bytes of the stream per step of the position bar: 1 unless the stream is longer
    // than the bar's int range can hold.
    audio::QWord bytesPerStep_ = 1;
    int volume_ = kInitialVolume;
};

} // namespace cadmira::player
