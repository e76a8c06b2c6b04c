#include "jobs/job_runner.h"

#include "jobs/bpm_text.h"
#include "jobs/file_list_model.h"
#include "jobs/ui_handoff.h"
#include "platform/directory_listing.h"

namespace cadmira::jobs {

namespace {

constexpr std::uint32_t kModuleProbeFlags =
    audio::kMusicDecode | audio::kMusicPrescan | audio::kMusicRamp;
// Background, the doubling check, and the stream freed together with the detection.
constexpr std::uint32_t kBpmFlags =
    audio::kFxBpmBackground | audio::kFxBpmMult2 | audio::kFxFreeSource;

} // namespace

bool IsMp3Name(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot != 4)
        return false;
    // Only ASCII letters are folded, so no locale's case rules can make another
    // name match.
    static constexpr char16_t kExtension[] = u".mp3";
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t unit = name[dot + i].unicode();
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit != kExtension[i])
            return false;
    }
    return true;
}

QString SaveFailedMessage(const QString& path) {
    return QStringLiteral("Error! Could not save Tag in \"%1\"!").arg(path);
}

JobRunner::JobRunner(const JobEnvironment& env, std::function<bool()> stopRequested)
    : env_(env), stopRequested_(std::move(stopRequested)) {}

JobRunner::~JobRunner() {
    releaseChannels();
}

void JobRunner::run(JobMode mode, const QString& folder) {
    switch (mode) {
    case JobMode::ScanFolder:
        scanFolder(folder);
        break;
    case JobMode::DetectBpm:
        forEachRow(&JobRunner::detectRow);
        break;
    case JobMode::SaveBpm:
        forEachRow(&JobRunner::saveRow);
        break;
    case JobMode::None:
        break;
    }
}

void JobRunner::forEachRow(void (JobRunner::*step)(int)) {
    int rows = 0;
    env_.ui.call([&] { rows = env_.list.rowCount(); });
    for (int row = 0; row < rows; ++row) {
        (this->*step)(row);
        if (stopRequested_())
            return;
    }
}

void JobRunner::scanFolder(const QString& folder) {
    env_.ui.call([&] { env_.list.clear(); });
    const auto entries = platform::ListDirectory(folder);
    if (!entries)
        return;
    for (const platform::DirectoryEntry& entry : *entries) {
        if (IsMp3Name(entry.name))
            addFileRow(platform::JoinPath(folder, entry.name));
        if (stopRequested_())
            return;
    }
}

void JobRunner::addFileRow(const QString& path) {
    // The tag is read before the row is added so that the row, its cells, its check
    // mark and the options for this file take one hand-off to the UI thread.
    std::optional<RowTagTexts> tag;
    bool tagFailed = false;
    try {
        tag = env_.tags.read(platform::EncodeFileName(path));
    } catch (...) {
        tagFailed = true; // the row stops at its caption
    }
    int row = -1;
    Options options;
    env_.ui.call([&] {
        FileListModel& list = env_.list;
        row = list.addRow(platform::FileNamePart(path));
        if (tagFailed)
            return;
        if (tag) {
            list.setCell(row, FileListModel::TagBpm, QString::fromLatin1(tag->bpm));
            list.setCell(row, FileListModel::Artist, QString::fromLatin1(tag->artist));
            list.setCell(row, FileListModel::Title, QString::fromLatin1(tag->title));
        }
        list.setCell(row, FileListModel::Filepath, path);
        list.setChecked(row, true);
        options = env_.options;
    });
    if (tagFailed || !options.AutoScan)
        return;
    // A failing measurement leaves the row as far as it got; the scan goes on.
    try {
        measureTempo(path, 0.0f, static_cast<float>(options.ScanFirst));
        showMeasuredBpm(row);
    } catch (...) {
    }
    releaseChannels();
}

void JobRunner::detectRow(int row) {
    try {
        bool checked = false;
        QString path;
        Options options;
        env_.ui.call([&] {
            checked = env_.list.isChecked(row);
            path = env_.list.cell(row, FileListModel::Filepath);
            options = env_.options;
        });
        if (!checked)
            return;
        measureTempo(path, 0.0f, static_cast<float>(options.ScanFirst));
        showMeasuredBpm(row);
    } catch (...) {
        // The row keeps what it has; the job goes on.
    }
    releaseChannels();
}

void JobRunner::saveRow(int row) {
    bool checked = false;
    QString path, bpmText;
    env_.ui.call([&] {
        checked = env_.list.isChecked(row);
        path = env_.list.cell(row, FileListModel::Filepath);
        bpmText = env_.list.cell(row, FileListModel::Bpm);
    });
    if (!checked)
        return;
    const std::uint16_t result =
        env_.tags.saveBpm(platform::EncodeFileName(path), bpmText.toLatin1());
    if (env_.saved)
        env_.ui.call([&] { env_.saved(row, result); });
    if (result >= 256)
        env_.ui.call([&] { env_.messages.plain(SaveFailedMessage(path)); });
}

void JobRunner::releaseChannels() {
    if (tempoChannel_ != 0) {
        env_.audio.FX_BPM_Free(tempoChannel_);
        tempoChannel_ = 0;
    }
    if (probeChannel_ != 0) {
        if (probeIsModule_)
            env_.audio.MusicFree(probeChannel_);
        else
            env_.audio.StreamFree(probeChannel_);
        probeChannel_ = 0;
    }
}

void JobRunner::measureTempo(const QString& path, float start, float end) {
    releaseChannels();
    lastBpm_ = 0.0f;
    const QByteArray encoded = platform::EncodeFileName(path);
    const std::string_view file(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    audio::AudioLibrary& audio = env_.audio;

    probeIsModule_ = false;
    probeChannel_ = audio.StreamCreateFile(false, file, 0, 0, audio::kStreamDecode);
    if (probeChannel_ == 0) {
        probeChannel_ = audio.MusicLoad(false, file, 0, 0, kModuleProbeFlags, 0);
        probeIsModule_ = probeChannel_ != 0;
    }
    if (probeChannel_ == 0) {
        const int code = audio.ErrorGetCode();
        env_.ui.call(
            [&] { env_.messages.audioError(QString::fromLatin1(kFileNotLoadedMessage), code); });
        return;
    }
    tempoChannel_ = audio.StreamCreateFile(false, file, 0, 0, audio::kStreamDecode);
    // A file that opens only as a module has no tempo stream: the measurement is
    // asked on handle 0 and its answer is taken as it comes.
    lastBpm_ = audio.FX_BPM_DecodeGet(tempoChannel_, start, end, 0, kBpmFlags,
                                      [](audio::Handle, float) {});
}

void JobRunner::showMeasuredBpm(int row) {
    const float value = lastBpm_;
    // The mask is read for this file in the same hand-off that writes the cell.
    env_.ui.call([&] {
        env_.list.setCell(row, FileListModel::Bpm, BpmCellText(value, env_.options.DigitsMask));
        if (env_.measured)
            env_.measured(row, value);
    });
    releaseChannels();
}

} // namespace cadmira::jobs
