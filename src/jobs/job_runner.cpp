#include "jobs/job_runner.h"

#include "id3v2/result_codes.h"
#include "jobs/bpm_text.h"
#include "jobs/failure_texts.h"
#include "jobs/file_list_model.h"
#include "jobs/job_view.h"
#include "jobs/mp3_files.h"
#include "jobs/save_log.h"
#include "jobs/ui_handoff.h"
#include "jobs/worker_pool.h"
#include "platform/directory_listing.h"

#include <algorithm>
#include <span>

namespace cadmira::jobs {

namespace {

using Clock = std::chrono::steady_clock;

// How often outcomes reach the list while a job runs: often enough to look live, rare
// enough that the window stays free for the user.
constexpr std::chrono::milliseconds kShowEvery{100};

// Finished files the pool may hold while an earlier one is still in work, per thread.
constexpr int kWindowPerThread = 4;

// Files whose tags one listing task reads.
constexpr int kListingChunk = 32;

// The tempo range word for the measurement. A range the user could not have chosen
// (one read from a damaged key, say) gives the estimator's own range rather than a
// failure on every file.
std::uint32_t RangeWordOf(const Options& options) {
    if (!IsBpmRange(options.MinBpm, options.MaxBpm))
        return 0;
    return audio::bpmRangeWord(static_cast<std::uint16_t>(options.MinBpm),
                               static_cast<std::uint16_t>(options.MaxBpm));
}

// Tag text (ISO-8859-1) as the list shows it.
QString Latin1Text(const std::string& latin1) {
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

} // namespace

JobRunner::JobRunner(const JobEnvironment& env, std::function<bool()> stopRequested,
                     JobSummary& summary)
    : env_(env), stopRequested_(std::move(stopRequested)), summary_(summary) {}

void JobRunner::run(const JobRequest& request) {
    summary_.mode = request.mode;
    saveAsMeasured_ = request.saveAsMeasured;
    run_ = NewSaveRun();
    env_.ui.call([&] { options_ = env_.options; });
    switch (request.mode) {
    case JobMode::ScanFolder:
        env_.ui.call([&] { env_.list.clear(); });
        list(request.files ? request.files : Mp3PathsIn(request.folder));
        break;
    case JobMode::DetectBpm: {
        std::vector<MeasureTarget> targets;
        for (const RowSnapshot& row : request.rows)
            if (row.checked)
                targets.push_back({row.key, row.path});
        measure(targets);
        break;
    }
    case JobMode::SaveBpm:
        save(request.rows);
        break;
    case JobMode::None:
        break;
    }
    flush(true);
}

template <class Result> OrderedRun<Result> JobRunner::phaseRun(const WorkerPool& pool) {
    OrderedRun<Result> run;
    run.count = phaseTotal_;
    run.window = pool.size() * kWindowPerThread;
    run.stop = stopRequested_;
    run.idle = [this] { flush(); };
    return run;
}

void JobRunner::startPhase(JobPhase phase, int total) {
    phase_ = phase;
    phaseTotal_ = total;
    phaseDone_ = 0;
    currentFile_.clear();
    phaseStart_ = Clock::now();
    flushed_ = false;
    summary_.total = total;
    summary_.done = 0;
}

void JobRunner::fileDone() {
    ++phaseDone_;
    summary_.done = phaseDone_;
    flush();
}

void JobRunner::flush(bool now) {
    const Clock::time_point at = Clock::now();
    if (!now && flushed_ && at - lastFlush_ < kShowEvery)
        return;
    JobProgress progress;
    progress.mode = summary_.mode;
    progress.phase = phase_;
    progress.done = phaseDone_;
    progress.total = phaseTotal_;
    progress.currentFile = currentFile_;
    progress.failed = summary_.failed;
    progress.phaseSeconds = std::chrono::duration<double>(at - phaseStart_).count();
    env_.ui.call([&] {
        FileListModel& list = env_.list;
        showListed();
        for (const Measured& m : measured_) {
            const int row = list.rowOf(m.key);
            if (row < 0)
                continue;
            if (m.skipped) {
                list.setBpm(row, {}, QString());
                continue;
            }
            RowBpm bpm;
            // The mask is read for these files in the same hand-off that writes them.
            bpm.mask = env_.options.DigitsMask;
            if (m.outcome.failed()) {
                bpm.state = BpmState::Failed;
                bpm.error = m.outcome.error;
                list.setBpm(row, bpm, QStringLiteral("0"), MeasureFailureText(m.outcome));
            } else {
                bpm.state = BpmState::Measured;
                bpm.value = m.outcome.bpm;
                bpm.confidence = m.outcome.confidence;
                bpm.alternative = m.outcome.alternative;
                list.setBpm(row, bpm, BpmCellText(bpm.value, bpm.mask));
            }
            env_.view.rowMeasured(row, m.outcome);
            if (m.saved)
                showSaved(row, *m.saved);
        }
        for (const Saved& s : saved_)
            if (const int row = list.rowOf(s.key); row >= 0)
                showSaved(row, s.outcome);
        options_ = env_.options;
        env_.view.jobProgress(progress);
    });
    measured_.clear();
    saved_.clear();
    lastFlush_ = at;
    flushed_ = true;
}

void JobRunner::showSaved(int row, const SaveOutcome& outcome) {
    // The tag holds what was written now: shown without reading the file again.
    if (outcome.status == SaveStatus::Saved)
        env_.list.setCell(row, FileListModel::TagBpm, QString::fromLatin1(outcome.text));
    env_.view.rowSaved(row, outcome);
}

void JobRunner::askView(bool& moreBoxes, const std::function<bool()>& ask) {
    if (!moreBoxes)
        return;
    flush(true);
    env_.ui.call([&] { moreBoxes = ask(); });
}

void JobRunner::showListed() {
    if (listed_.empty())
        return;
    FileListModel& list = env_.list;
    std::vector<FileListModel::Row> rows;
    rows.reserve(listed_.size());
    for (const Listed& item : listed_) {
        const ListedFile& file = item.file;
        if (file.broken) {
            rows.push_back(FileListModel::captionRow(file.path));
            continue;
        }
        FileListModel::Row row = FileListModel::fileRow(file.path);
        // Empty when the tag could not be read.
        row.cells[FileListModel::TagBpm] = Latin1Text(file.tag.bpm);
        row.cells[FileListModel::Artist] = Latin1Text(file.tag.artist);
        row.cells[FileListModel::Title] = Latin1Text(file.tag.title);
        if (item.measure)
            row.bpm.state = BpmState::Pending;
        rows.push_back(std::move(row));
    }
    const int first = list.appendRows(std::move(rows));
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        const int row = first + static_cast<int>(i);
        if (listed_[i].measure)
            toMeasure_.push_back({list.keyOf(row), listed_[i].file.path});
        env_.view.rowListed(row, listed_[i].file);
    }
    listed_.clear();
}

void JobRunner::list(const std::optional<std::vector<QString>>& paths) {
    if (!paths)
        return; // a folder that cannot be listed gives an empty list
    startPhase(JobPhase::Listing, static_cast<int>(paths->size()));
    // A tag is read in well under a millisecond: files go to the threads in chunks, so
    // handing them over does not cost more than reading them.
    const int chunks = (phaseTotal_ + kListingChunk - 1) / kListingChunk;
    const auto chunk = [&](int i) {
        const std::size_t first = static_cast<std::size_t>(i) * kListingChunk;
        return std::span<const QString>(*paths).subspan(
            first, std::min<std::size_t>(kListingChunk, paths->size() - first));
    };
    WorkerPool pool(env_.analyses, QStringLiteral("Listing"));
    OrderedRun<std::vector<ListedFile>> run = phaseRun<std::vector<ListedFile>>(pool);
    run.count = chunks;
    run.prepare = [&](int i) {
        const auto files = chunk(i);
        currentFile_ = files.front();
        return std::function<std::vector<ListedFile>()>([this, files] {
            std::vector<ListedFile> listed;
            for (const QString& path : files) {
                ListedFile& file = listed.emplace_back();
                file.path = path;
                try {
                    file.tag = env_.tags.read(platform::EncodeFileName(path));
                } catch (...) {
                    file.broken = true;
                }
            }
            return listed;
        });
    };
    run.deliver = [&](int i, std::optional<std::vector<ListedFile>> files) {
        if (!files) {
            files.emplace();
            for (const QString& path : chunk(i))
                files->push_back({path, {}, true});
        }
        for (ListedFile& file : *files) {
            Listed item;
            item.file = std::move(file);
            // Auto scan is read for each file as it is listed.
            item.measure = options_.AutoScan && !item.file.broken;
            listed_.push_back(std::move(item));
            fileDone();
        }
    };
    RunInOrder(pool, run);
    flush(true);
    if (phaseDone_ < phaseTotal_ || stopRequested_()) {
        summary_.stopped = phaseDone_ < phaseTotal_;
        return;
    }
    if (!toMeasure_.empty())
        measure(std::vector<MeasureTarget>(std::move(toMeasure_)));
}

void JobRunner::measure(const std::vector<MeasureTarget>& targets) {
    startPhase(JobPhase::Measuring, static_cast<int>(targets.size()));
    WorkerPool pool(env_.analyses, QStringLiteral("Analysis"));
    OrderedRun<Measured> run = phaseRun<Measured>(pool);
    // A file that is saved once measured has one writer, even when a list names it twice.
    if (saveAsMeasured_)
        run.key = [&](int i) { return targets[static_cast<std::size_t>(i)].path; };
    run.prepare = [&](int i) {
        const MeasureTarget& target = targets[static_cast<std::size_t>(i)];
        currentFile_ = target.path;
        // The options are read for each file as it starts: a change made meanwhile
        // applies from the next file on.
        const bool skip = summary_.mode == JobMode::ScanFolder && !options_.AutoScan;
        const auto seconds = static_cast<float>(options_.ScanFirst);
        const std::uint32_t range = RangeWordOf(options_);
        const QString mask = options_.DigitsMask;
        const bool keepLength = options_.KeepFileLength;
        return std::function<Measured()>(
            [this, key = target.key, path = target.path, skip, seconds, range, mask, keepLength] {
                Measured result;
                result.key = key;
                result.skipped = skip;
                if (skip)
                    return result;
                const QByteArray file = platform::EncodeFileName(path);
                result.outcome = audio::MeasureTempo(
                    env_.audio,
                    std::string_view(file.constData(), static_cast<std::size_t>(file.size())),
                    seconds, range);
                if (saveAsMeasured_) {
                    // The text Save BPM would write for the row this measurement makes.
                    RowSnapshot row;
                    row.checked = true;
                    row.bpm.state = result.outcome.failed() ? BpmState::Failed : BpmState::Measured;
                    row.bpm.value = result.outcome.bpm;
                    row.bpm.mask = mask;
                    SaveStatus why = SaveStatus::Saved;
                    const std::optional<QByteArray> text = BpmTextToSave(row, &why);
                    result.saved = saveFile(path, text, why, keepLength);
                }
                return result;
            });
    };
    run.deliver = [&](int i, std::optional<Measured> result) {
        const MeasureTarget& target = targets[static_cast<std::size_t>(i)];
        if (!result) {
            // The measurement broke off: the row keeps what it has.
            fileDone();
            return;
        }
        if (result->outcome.failed())
            ++summary_.failed;
        if (!result->outcome.loaded) {
            // Earlier rows first, then the box; the cell shows "0" once it is closed.
            askView(loadBoxes_,
                    [&] { return env_.view.fileNotLoaded(target.path, result->outcome.error); });
        }
        if (result->saved && result->saved->skipped())
            ++summary_.skipped;
        if (result->saved && result->saved->status == SaveStatus::Failed) {
            // Counted once: the file failed, whether its tempo or its tag did.
            if (!result->outcome.failed())
                ++summary_.failed;
            const id3v2::TagResult code = result->saved->result;
            measured_.push_back(std::move(*result));
            askView(saveBoxes_, [&] { return env_.view.saveFailed(target.path, code); });
            fileDone();
            return;
        }
        measured_.push_back(std::move(*result));
        fileDone();
    };
    const int measuredCount = RunInOrder(pool, run);
    summary_.stopped = measuredCount < phaseTotal_;
}

SaveOutcome JobRunner::saveFile(const QString& path, const std::optional<QByteArray>& text,
                                SaveStatus why, bool keepLength) const {
    SaveOutcome outcome;
    if (!text) {
        outcome.status = why;
        return outcome;
    }
    RowSaveChoices choices;
    choices.keepFileLength = keepLength;
    choices.run = run_;
    outcome.result = env_.tags.saveBpm(platform::EncodeFileName(path), *text, choices);
    outcome.status = id3v2::Succeeded(outcome.result) ? SaveStatus::Saved : SaveStatus::Failed;
    if (outcome.status == SaveStatus::Saved)
        outcome.text = *text;
    return outcome;
}

void JobRunner::save(const std::vector<RowSnapshot>& rows) {
    std::vector<const RowSnapshot*> checked;
    for (const RowSnapshot& row : rows)
        if (row.checked)
            checked.push_back(&row);
    startPhase(JobPhase::Saving, static_cast<int>(checked.size()));
    WorkerPool pool(env_.analyses, QStringLiteral("Saving"));
    OrderedRun<Saved> run = phaseRun<Saved>(pool);
    // One writer per file, even when a list names a file twice.
    run.key = [&](int i) { return checked[static_cast<std::size_t>(i)]->path; };
    run.prepare = [&](int i) {
        const RowSnapshot& row = *checked[static_cast<std::size_t>(i)];
        currentFile_ = row.path;
        SaveStatus why = SaveStatus::Saved;
        const std::optional<QByteArray> text = BpmTextToSave(row, &why);
        const bool keepLength = options_.KeepFileLength;
        return std::function<Saved()>(
            [this, key = row.key, path = row.path, text, why, keepLength] {
                return Saved{key, saveFile(path, text, why, keepLength)};
            });
    };
    run.deliver = [&](int i, std::optional<Saved> result) {
        const RowSnapshot& row = *checked[static_cast<std::size_t>(i)];
        if (!result) // the save broke off (out of memory): reported as a failed write
            result = Saved{row.key, {SaveStatus::Failed, id3v2::kErrorIo, {}}};
        if (result->outcome.skipped())
            ++summary_.skipped;
        if (result->outcome.status == SaveStatus::Failed) {
            ++summary_.failed;
            askView(saveBoxes_,
                    [&] { return env_.view.saveFailed(row.path, result->outcome.result); });
        }
        saved_.push_back(std::move(*result));
        fileDone();
    };
    const int savedCount = RunInOrder(pool, run);
    summary_.stopped = savedCount < phaseTotal_;
}

} // namespace cadmira::jobs
