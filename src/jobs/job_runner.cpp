#include "jobs/job_runner.h"

#include "history/run_recorder.h"
#include "id3v2/result_codes.h"
#include "id3v2/result_text.h"
#include "jobs/bpm_text.h"
#include "jobs/failure_texts.h"
#include "jobs/file_list_model.h"
#include "jobs/job_view.h"
#include "jobs/mp3_files.h"
#include "jobs/problem_list.h"
#include "jobs/ui_handoff.h"
#include "jobs/worker_pool.h"
#include "platform/directory_listing.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <thread>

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

// Tag text (UTF-8) as the list shows it.
QString TagText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// What failed, in the problems list.
const QString kMeasuringFailed = QStringLiteral("Measuring the tempo");
const QString kSavingFailed = QStringLiteral("Saving the tag");
const QString kReadingFailed = QStringLiteral("Reading the tag");
const QString kListingFailed = QStringLiteral("Listing the folder");

QString SaveFailureText(id3v2::TagResult result) {
    const std::string reason = id3v2::DescribeTagFailure(result);
    return QStringLiteral("%1 (tag result %2)").arg(QString::fromStdString(reason)).arg(result);
}

// The listing's side of a scan: a thread of its own finds the files and reads their
// tags, and the job takes the rows from here as they come, so that measuring starts
// with the first rows instead of after the last.
struct ScanListing {
    std::mutex mutex;
    std::deque<ListedFile> ready;    // read, not yet taken by the job
    int total = -1;                  // files found; -1 while they are being found
    bool done = false;               // nothing more will come
    std::vector<QString> unlistable; // folders that could not be listed
};

} // namespace

JobRunner::JobRunner(const JobEnvironment& env, std::function<bool()> stopRequested,
                     JobSummary& summary)
    : env_(env), stopRequested_(std::move(stopRequested)), summary_(summary) {}

void JobRunner::run(const JobRequest& request) {
    summary_.mode = request.mode;
    saveAsMeasured_ = request.saveAsMeasured;
    run_ = history::NewRunId();
    runAction_ = history::ProgramAction();
    if (runAction_.empty())
        runAction_ = request.mode == JobMode::SaveBpm ? history::kActionSaveBpm
                                                      : history::kActionSaveAsMeasured;
    // The history learns what the job's saves did by the job's end.
    const history::RunScope historyScope({run_, runAction_});
    env_.ui.call([&] { options_ = env_.options; });
    switch (request.mode) {
    case JobMode::ScanFolder:
        env_.ui.call([&] {
            env_.list.clear();
            env_.problems.clear();
        });
        scan(request);
        break;
    case JobMode::DetectBpm:
        measure(request.rows);
        break;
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
    run.beforeWork = [this](int i) { gate_.wait(i, stopRequested_); };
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
        std::vector<Problem> problems;
        for (RowProblem& p : problems_) {
            if (p.key != 0)
                if (const int row = list.rowOf(p.key); row >= 0)
                    list.setProblem(
                        row, QStringLiteral("%1 failed: %2").arg(p.problem.what, p.problem.why));
            problems.push_back(std::move(p.problem));
        }
        env_.problems.add(std::move(problems));
        options_ = env_.options;
        env_.view.jobProgress(progress);
    });
    measured_.clear();
    saved_.clear();
    problems_.clear();
    boxesOn_.store(boxesWanted(summary_.mode == JobMode::SaveBpm ? saveBoxes_ : loadBoxes_));
    lastFlush_ = at;
    flushed_ = true;
}

void JobRunner::showSaved(int row, const SaveOutcome& outcome) {
    // The tag holds what was written now: shown without reading the file again.
    if (outcome.status == SaveStatus::Saved)
        env_.list.setCell(row, FileListModel::TagBpm, QString::fromLatin1(outcome.text));
    env_.view.rowSaved(row, outcome);
}

void JobRunner::addProblem(RowKey key, const QString& path, const QString& what,
                           const QString& why) {
    problems_.push_back({key, {path, what, why}});
}

void JobRunner::askView(bool& moreBoxes, int task, const std::function<bool()>& ask) {
    if (!boxesWanted(moreBoxes)) {
        gate_.release(task);
        return;
    }
    // No later file starts while the user is asked about this one.
    gate_.holdAfter(task);
    flush(true);
    env_.ui.call([&] { moreBoxes = ask(); });
    gate_.release(task);
    flush(true);
}

int JobRunner::countCheckedRows(const std::vector<RowSnapshot>& rows) {
    counted_.clear();
    int total = 0;
    for (const RowSnapshot& row : rows) {
        counted_.push_back(row.checked ? 1 : 0);
        total += row.checked ? 1 : 0;
    }
    return total;
}

bool JobRunner::startRow(const std::vector<RowSnapshot>& rows, std::size_t i) {
    const bool checked = env_.list.isKeyChecked(rows[i].key);
    if (checked != (counted_[i] != 0)) {
        // Checked or unchecked since the job started: the total follows.
        counted_[i] = checked ? 1 : 0;
        phaseTotal_ += checked ? 1 : -1;
        summary_.total = phaseTotal_;
    }
    return checked;
}

void JobRunner::rowLeftOut(std::size_t i) {
    if (counted_[i] == 0)
        return;
    counted_[i] = 0;
    --phaseTotal_;
    summary_.total = phaseTotal_;
}

void JobRunner::showListed() {
    if (listed_.empty())
        return;
    FileListModel& list = env_.list;
    std::vector<FileListModel::Row> rows;
    rows.reserve(listed_.size());
    for (Listed& item : listed_) {
        const ListedFile& file = item.file;
        if (file.broken) {
            rows.push_back(FileListModel::captionRow(file.path));
            continue;
        }
        FileListModel::Row row = FileListModel::fileRow(file.path);
        // Empty when the tag could not be read.
        row.cells[FileListModel::TagBpm] = TagText(file.tag.bpm);
        row.cells[FileListModel::Artist] = TagText(file.tag.artist);
        row.cells[FileListModel::Title] = TagText(file.tag.title);
        if (options_.OnlyMissingBpm && FileListModel::holdsTagBpm(row)) {
            // Listed, but neither measured nor saved.
            row.checked = false;
            item.measure = false;
        }
        if (item.measure)
            row.bpm.state = BpmState::Pending;
        rows.push_back(std::move(row));
    }
    const int first = list.appendRows(std::move(rows));
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        const int row = first + static_cast<int>(i);
        const ListedFile& file = listed_[i].file;
        if (listed_[i].measure)
            toMeasure_.push_back({list.keyOf(row), file.path, !file.tag.bpm.empty()});
        if (file.broken) {
            list.setProblem(row, QStringLiteral("%1 failed: %2")
                                     .arg(kReadingFailed, QStringLiteral("reading broke off")));
            env_.problems.add({{file.path, kReadingFailed, QStringLiteral("reading broke off")}});
        }
        env_.view.rowListed(row, file);
    }
    listed_.clear();
}

void JobRunner::scan(const JobRequest& request) {
    ScanListing listing;
    const bool recursive = !request.files && options_.IncludeSubfolders;
    const auto listFiles = [&] {
        std::optional<std::vector<QString>> paths;
        if (request.files) {
            paths = request.files;
        } else if (recursive) {
            Mp3Tree tree = Mp3PathsUnder(request.folder);
            paths = std::move(tree.files);
            const std::lock_guard lock(listing.mutex);
            listing.unlistable = std::move(tree.failed);
        } else {
            paths = Mp3PathsIn(request.folder);
        }
        if (!paths) // a folder that cannot be listed gives an empty list
            paths.emplace();
        {
            const std::lock_guard lock(listing.mutex);
            listing.total = static_cast<int>(paths->size());
        }
        // A tag is read in well under a millisecond: files go to the threads in chunks,
        // so handing them over does not cost more than reading them.
        const int chunks = (static_cast<int>(paths->size()) + kListingChunk - 1) / kListingChunk;
        const auto chunk = [&](int i) {
            const std::size_t first = static_cast<std::size_t>(i) * kListingChunk;
            return std::span<const QString>(*paths).subspan(
                first, std::min<std::size_t>(kListingChunk, paths->size() - first));
        };
        WorkerPool pool(env_.analyses, QStringLiteral("Listing"));
        OrderedRun<std::vector<ListedFile>> run;
        run.count = chunks;
        run.window = pool.size() * kWindowPerThread;
        run.stop = stopRequested_;
        run.prepare = [&](int i) {
            const auto files = chunk(i);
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
            const std::lock_guard lock(listing.mutex);
            for (ListedFile& file : *files)
                listing.ready.push_back(std::move(file));
        };
        RunInOrder(pool, run);
    };
    std::thread lister([&] {
        try {
            listFiles();
        } catch (...) {
            // Whatever was listed stays listed.
        }
        const std::lock_guard lock(listing.mutex);
        listing.done = true;
    });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable())
                thread.join();
        }
    } join{lister};

    startPhase(JobPhase::Listing, 0);
    int listedCount = 0;
    bool listingOver = false;
    // Takes the rows the listing has read, and once the listing is over turns the
    // progress to the measuring.
    const auto takeListed = [&](int& count) {
        std::deque<ListedFile> taken;
        std::vector<QString> unlistable;
        bool done = false;
        int total = 0;
        {
            const std::lock_guard lock(listing.mutex);
            taken.swap(listing.ready);
            unlistable.swap(listing.unlistable);
            done = listing.done;
            total = listing.total;
        }
        for (const QString& folder : unlistable)
            addProblem(0, folder, kListingFailed,
                       QStringLiteral("the folder cannot be listed (no permission)"));
        for (ListedFile& file : taken) {
            Listed item;
            currentFile_ = file.path;
            item.file = std::move(file);
            // Auto scan is read for each file as it is listed.
            item.measure = options_.AutoScan && !item.file.broken;
            listed_.push_back(std::move(item));
        }
        listedCount += static_cast<int>(taken.size());
        if (!listingOver) {
            phaseTotal_ = std::max(total, 0);
            phaseDone_ = listedCount;
            summary_.total = phaseTotal_;
            summary_.done = phaseDone_;
        }
        // Rows reach the list in batches; at once when the pool has nothing to measure.
        if (!listed_.empty() || done)
            flush(done);
        if (done && listed_.empty() && !listingOver) {
            listingOver = true;
            summary_.stopped = listedCount < std::max(total, 0);
            if (!toMeasure_.empty() || summary_.stopped) {
                // The measuring began with the first rows; its progress goes on from there.
                const auto started = phaseStart_;
                startPhase(JobPhase::Measuring, static_cast<int>(toMeasure_.size()));
                phaseStart_ = started;
                phaseDone_ = measuredCount_;
                summary_.done = measuredCount_;
                flush(true);
            }
        }
        count = static_cast<int>(toMeasure_.size());
        return !listingOver;
    };
    measuredCount_ = 0;
    measureTargets(toMeasure_, takeListed);
    lister.join(); // it stops with the job
    if (!listingOver) {
        // Stopped: what was read is listed, and what was measured stays.
        int count = 0;
        takeListed(count);
    }
    if (stopRequested_() &&
        (listedCount < listing.total || measuredCount_ < static_cast<int>(toMeasure_.size())))
        summary_.stopped = true;
}

void JobRunner::measure(const std::vector<RowSnapshot>& rows) {
    const int total = countCheckedRows(rows);
    startPhase(JobPhase::Measuring, total);
    // Every row is a target; those unchecked when their turn comes are left out.
    std::deque<MeasureTarget> targets;
    for (const RowSnapshot& row : rows)
        targets.push_back({row.key, row.path});
    rowsOfTargets_ = &rows;
    measuredCount_ = 0;
    measureTargets(targets, {});
    rowsOfTargets_ = nullptr;
    summary_.stopped = phaseDone_ < phaseTotal_;
}

void JobRunner::measureTargets(const std::deque<MeasureTarget>& targets,
                               const std::function<bool(int& count)>& grow) {
    WorkerPool pool(env_.analyses, QStringLiteral("Analysis"));
    OrderedRun<Measured> run = phaseRun<Measured>(pool);
    run.count = static_cast<int>(targets.size());
    run.grow = grow;
    // A file that is saved once measured has one writer, even when a list names it twice.
    if (saveAsMeasured_)
        run.key = [&](int i) { return targets[static_cast<std::size_t>(i)].path; };
    run.prepare = [&](int i) {
        const MeasureTarget& target = targets[static_cast<std::size_t>(i)];
        const bool ofRows = rowsOfTargets_ != nullptr;
        if (ofRows && !startRow(*rowsOfTargets_, static_cast<std::size_t>(i)))
            return std::function<Measured()>(); // unchecked: left out
        currentFile_ = target.path;
        // The options are read for each file as it starts: a change made meanwhile
        // applies from the next file on.
        const bool skip = summary_.mode == JobMode::ScanFolder &&
                          (!options_.AutoScan || (options_.OnlyMissingBpm && target.holdsTagBpm));
        const auto seconds = static_cast<float>(options_.ScanFirst);
        const std::uint32_t range = RangeWordOf(options_);
        const QString mask = options_.DigitsMask;
        const bool keepLength = options_.KeepFileLength;
        return std::function<Measured()>([this, i, ofRows, key = target.key, path = target.path,
                                          skip, seconds, range, mask, keepLength] {
            Measured result;
            result.key = key;
            result.skipped = skip;
            // The check mark is read again as the file starts on its thread.
            result.unchecked = ofRows && !env_.list.isKeyChecked(key);
            if (!skip && !result.unchecked) {
                const QByteArray file = platform::EncodeFileName(path);
                result.outcome = audio::MeasureTempo(
                    env_.audio,
                    std::string_view(file.constData(), static_cast<std::size_t>(file.size())),
                    seconds, range);
                if (!result.outcome.loaded && boxesOn_.load())
                    gate_.holdAfter(i); // its box is due: start nothing after it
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
                    if (result.saved->status == SaveStatus::Failed && boxesOn_.load())
                        gate_.holdAfter(i);
                }
            }
            return result;
        });
    };
    run.deliver = [&](int i, std::optional<Measured> result) {
        const MeasureTarget& target = targets[static_cast<std::size_t>(i)];
        if (result && result->unchecked) {
            rowLeftOut(static_cast<std::size_t>(i));
            flush();
            return;
        }
        ++measuredCount_;
        // While a scan still lists, its progress counts the listing.
        const auto done = [this] {
            if (phase_ == JobPhase::Measuring)
                fileDone();
            else
                flush();
        };
        if (!result) {
            // The measurement broke off: the row keeps what it has.
            done();
            return;
        }
        if (result->outcome.failed()) {
            ++summary_.failed;
            addProblem(target.key, target.path, kMeasuringFailed,
                       MeasureFailureText(result->outcome));
        }
        if (!result->outcome.loaded) {
            // Earlier rows first, then the box; the cell shows "0" once it is closed.
            askView(loadBoxes_, i,
                    [&] { return env_.view.fileNotLoaded(target.path, result->outcome.error); });
        }
        if (result->saved && result->saved->skipped())
            ++summary_.skipped;
        if (result->saved && result->saved->status == SaveStatus::Failed) {
            // Counted once: the file failed, whether its tempo or its tag did.
            if (!result->outcome.failed())
                ++summary_.failed;
            const id3v2::TagResult code = result->saved->result;
            addProblem(target.key, target.path, kSavingFailed, SaveFailureText(code));
            measured_.push_back(std::move(*result));
            askView(saveBoxes_, i, [&] { return env_.view.saveFailed(target.path, code); });
            fileDone();
            return;
        }
        measured_.push_back(std::move(*result));
        if (measuredCount_ == 1)
            flush(true); // the first tempo shows at once
        done();
    };
    RunInOrder(pool, run);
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
    choices.action = runAction_;
    outcome.result = env_.tags.saveBpm(platform::EncodeFileName(path), *text, choices);
    outcome.status = id3v2::Succeeded(outcome.result) ? SaveStatus::Saved : SaveStatus::Failed;
    if (outcome.status == SaveStatus::Saved)
        outcome.text = *text;
    return outcome;
}

void JobRunner::save(const std::vector<RowSnapshot>& rows) {
    const int total = countCheckedRows(rows);
    startPhase(JobPhase::Saving, total);
    WorkerPool pool(env_.analyses, QStringLiteral("Saving"));
    OrderedRun<Saved> run = phaseRun<Saved>(pool);
    run.count = static_cast<int>(rows.size());
    // One writer per file, even when a list names a file twice.
    run.key = [&](int i) { return rows[static_cast<std::size_t>(i)].path; };
    run.prepare = [&](int i) {
        const RowSnapshot& row = rows[static_cast<std::size_t>(i)];
        // The check mark as it is now: a row unchecked during the save is left alone.
        if (!startRow(rows, static_cast<std::size_t>(i)))
            return std::function<Saved()>();
        currentFile_ = row.path;
        SaveStatus why = SaveStatus::Saved;
        const std::optional<QByteArray> text = BpmTextToSave(row, &why);
        const bool keepLength = options_.KeepFileLength;
        return std::function<Saved()>(
            [this, i, key = row.key, path = row.path, text, why, keepLength] {
                Saved result;
                result.key = key;
                // The check mark is read again as the file starts on its thread.
                if (!env_.list.isKeyChecked(key)) {
                    result.unchecked = true;
                    return result;
                }
                result.outcome = saveFile(path, text, why, keepLength);
                if (result.outcome.status == SaveStatus::Failed && boxesOn_.load())
                    gate_.holdAfter(i); // its box is due: start nothing after it
                return result;
            });
    };
    run.deliver = [&](int i, std::optional<Saved> result) {
        const RowSnapshot& row = rows[static_cast<std::size_t>(i)];
        if (result && result->unchecked) {
            rowLeftOut(static_cast<std::size_t>(i));
            flush();
            return;
        }
        if (!result) // the save broke off (out of memory): reported as a failed write
            result = Saved{row.key, {SaveStatus::Failed, id3v2::kErrorIo, {}}};
        if (result->outcome.skipped())
            ++summary_.skipped;
        if (result->outcome.status == SaveStatus::Failed) {
            ++summary_.failed;
            addProblem(row.key, row.path, kSavingFailed, SaveFailureText(result->outcome.result));
            askView(saveBoxes_, i,
                    [&] { return env_.view.saveFailed(row.path, result->outcome.result); });
        }
        saved_.push_back(std::move(*result));
        fileDone();
    };
    RunInOrder(pool, run);
    summary_.stopped = phaseDone_ < phaseTotal_;
}

} // namespace cadmira::jobs
