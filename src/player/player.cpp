#include "player/player.h"

#include "platform/directory_listing.h"
#include "player/time_text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace cadmira::player {

namespace {
constexpr audio::QWord kQueryFailed = static_cast<audio::QWord>(-1);
constexpr audio::QWord kBarRange = static_cast<audio::QWord>(std::numeric_limits<int>::max());
const QString kStoppedText = QStringLiteral(" Stopped");
const QString kPlayedPrefix = QStringLiteral(" Played - ");
const QString kZeroElapsed = QStringLiteral("00:00 /");
const QString kZeroTotal = QStringLiteral("00:00");
} // namespace

Player::Player(audio::AudioLibrary& audio, QObject* parent) : QObject(parent), audio_(audio) {}

Player::~Player() {
    releaseStream();
}

void Player::setSelectionSource(SelectionSource source) {
    selection_ = std::move(source);
}

void Player::releaseStream() {
    // Calls on handle 0 would only fail; skipping them keeps the audio layer's last error
    // code meaningful for the measuring worker.
    if (playStream_ != 0) {
        audio_.StreamFree(playStream_);
        playStream_ = 0;
    }
}

void Player::play() {
    emit timerEnabledChanged(true);
    const std::optional<PlayTarget> target = selection_ ? selection_() : std::nullopt;
    if (playStream_ != 0 && audio_.ChannelIsActive(playStream_) == audio::kActivePaused) {
        // A paused file goes on, whichever row is selected now.
        audio_.ChannelPlay(playStream_, false);
    } else if (target) {
        openSelected(*target);
    }
    if (target) {
        emit statusTextChanged(kPlayedPrefix + target->caption);
    }
}

void Player::openSelected(const PlayTarget& target) {
    // The file-name bytes the jobs use: a name that is not valid UTF-8 plays too.
    const QByteArray path = platform::EncodeFileName(target.path);
    // Whatever plays now is cut off, even when it is the same file.
    releaseStream();
    playStream_ =
        audio_.StreamCreateFile(false, std::string_view(path.constData(), path.size()), 0, 0, 0);

    showLength(playStream_ != 0 ? audio_.ChannelGetLength(playStream_) : kQueryFailed);
    if (playStream_ != 0) {
        audio_.ChannelSetAttributes(playStream_, -1, volume_, -101);
        audio_.ChannelPlay(playStream_, false);
    }
}

void Player::showLength(audio::QWord length) {
    emit barPositionChanged(0);
    if (length == kQueryFailed) {
        // Nothing to show for a file that could not be opened: an empty bar, no time.
        bytesPerStep_ = 1;
        emit barMaximumChanged(0);
        emit totalTextChanged(kZeroTotal);
        return;
    }
    // A slider holds an int; very long streams are shown in coarser steps.
    bytesPerStep_ = length > kBarRange ? (length + kBarRange - 1) / kBarRange : 1;
    const int maximum = static_cast<int>(length / bytesPerStep_);
    emit barMaximumChanged(maximum);
    const std::int32_t total = milliseconds(length);
    emit totalTextChanged(TimeText(total));
    if (total > 0 && maximum > 0) {
        const double second = std::clamp(static_cast<double>(maximum) * 1000.0 / total, 1.0,
                                         static_cast<double>(maximum));
        emit barStepsChanged(static_cast<int>(second),
                             static_cast<int>(std::min<double>(maximum, second * 10)));
    }
}

void Player::stop() {
    if (playStream_ != 0) {
        audio_.ChannelStop(playStream_);
        audio_.ChannelSetPosition(playStream_, 0);
    }
    emit elapsedTextChanged(kZeroElapsed);
    emit totalTextChanged(kZeroTotal);
    emit timerEnabledChanged(false);
    emit statusTextChanged(kStoppedText);
}

void Player::pause() {
    if (playStream_ == 0) {
        return;
    }
    switch (audio_.ChannelIsActive(playStream_)) {
    case audio::kActivePaused:
        audio_.ChannelPlay(playStream_, false);
        break;
    case audio::kActivePlaying:
    case audio::kActiveStalled:
        audio_.ChannelPause(playStream_);
        break;
    default:
        // A stopped stream stays stopped: pausing it must not start it.
        break;
    }
}

void Player::setVolume(int volume) {
    volume_ = volume;
    if (playStream_ != 0) {
        audio_.ChannelSetAttributes(playStream_, -1, volume_, -101);
    }
}

void Player::tick() {
    if (playStream_ == 0) {
        emit barPositionChanged(0);
        emit elapsedTextChanged(kZeroElapsed);
        return;
    }
    if (audio_.ChannelIsActive(playStream_) == audio::kActiveStopped) {
        // The file has ended (or stop ran): rewind so the next play starts from the top.
        audio_.ChannelSetPosition(playStream_, 0);
    }
    audio::QWord position = audio_.ChannelGetPosition(playStream_);
    if (position == kQueryFailed) {
        position = 0;
    }
    emit barPositionChanged(static_cast<int>(std::min(position / bytesPerStep_, kBarRange)));
    emit elapsedTextChanged(TimeText(milliseconds(position)) + QStringLiteral(" /"));
}

void Player::barChanged(int barPosition) {
    if (playStream_ == 0 || barPosition < 0) {
        return;
    }
    const audio::QWord current = audio_.ChannelGetPosition(playStream_);
    if (current == kQueryFailed) {
        return;
    }
    const audio::QWord target = static_cast<audio::QWord>(barPosition) * bytesPerStep_;
    const std::int64_t distance =
        static_cast<std::int64_t>(target) - static_cast<std::int64_t>(current);
    if (distance > kSeekThresholdBytes || distance < -kSeekThresholdBytes) {
        audio_.ChannelSetPosition(playStream_, target);
    }
}

std::int32_t Player::milliseconds(audio::QWord bytes) {
    return SecondsToMilliseconds(audio_.ChannelBytes2Seconds(playStream_, bytes));
}

} // namespace cadmira::player
