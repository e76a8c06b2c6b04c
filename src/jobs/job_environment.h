#pragma once
// What a job reaches: the list, the options, the audio layer, the tag fields and
// the messages. Everything except the audio layer and the tag fields belongs to
// the UI thread and is only touched through the hand-off.

#include "audio/audio_library.h"
#include "platform/options.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace cadmira::jobs {

class FileListModel;
class UiHandoff;

// The three text frames a row shows, as the tag holds them (8-bit text).
struct RowTagTexts {
    QByteArray bpm;    // TBPM
    QByteArray artist; // TPE1
    QByteArray title;  // TIT2
};

// The tag library as the rows use it. Paths are file-name bytes.
struct RowTagAccess {
    // nullopt when the tag could not be read.
    std::function<std::optional<RowTagTexts>(const QByteArray& path)> read;
    // Sets TBPM to `bpmText` (empty removes it) and saves; the tag result code.
    std::function<std::uint16_t(const QByteArray& path, const QByteArray& bpmText)> saveBpm;
};

// The tag library's own implementation of RowTagAccess.
RowTagAccess DefaultRowTagAccess();

// The row texts of a file's tag as DefaultRowTagAccess reads them; nullopt when the
// tag could not be read. `loadResult`, when given, gets the tag library's load result.
std::optional<RowTagTexts> ReadRowTagTexts(const QByteArray& path,
                                           std::uint16_t* loadResult = nullptr);

// The messages a job raises; called on the UI thread while the job waits.
struct JobMessages {
    // The audio layer failed: the message and the layer's error code at that moment.
    std::function<void(const QString& message, int errorCode)> audioError;
    // A plain message with an OK button.
    std::function<void(const QString& text)> plain;
};

struct JobEnvironment {
    UiHandoff& ui;
    FileListModel& list;
    const Options& options;
    audio::AudioLibrary& audio;
    const JobMessages& messages;
    const RowTagAccess& tags;
    // Optional: told on the UI thread of every measured row (row, value).
    std::function<void(int row, float value)> measured;
    // Optional: told on the UI thread of every saved row (row, tag result code).
    std::function<void(int row, std::uint16_t result)> saved;
};

} // namespace cadmira::jobs
