/*
 * Wraps one tag save so that the history learns of it before and after the file changes.
 * SaveKeepingHistory fetches the run's shared recorder and passes an observer into the save.
 * Changing must come first: it appends the save line, synced, and its result tells the save
 * whether it may go on. It also leaves the line's number and file key in the observer, which
 * Changed or NotChanged then use to report the outcome of that same line. One observer therefore
 * serves one save.
 */
#include "history/recorded_save.h"

#include "history/content_hash.h"
#include "history/file_marks.h"
#include "history/history_time.h"
#include "history/region_delta.h"
#include "id3v2/save/region_change.h"
#include "id3v2/tag.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace cadmira::history {

namespace {

// A save as the tag was loaded: the same version and revision (255 each), at the
// offset it was loaded from (a negative offset).
constexpr std::uint8_t kLoadedVersion = 255;
constexpr std::uint8_t kLoadedRevision = 255;
constexpr std::int64_t kLoadedOffset = -1;

// The file's own name (links followed), so an undo from another folder finds it.
std::string RealPath(const std::string& path) {
    // With a null second argument realpath allocates the result, so it is freed here once copied.
    // When the path cannot be resolved, the name is kept as it was given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        return out;
    }
    return path;
}

class SaveObserver : public id3v2::RegionObserver {
public:
    SaveObserver(std::shared_ptr<RunRecorder> run, const std::string& path)
        : run_(std::move(run)) {
        path_ = RealPath(path);
        // "/m/a.mp3" has its last slash at 2 and splits into "/m" and "a.mp3"; "/a.mp3" has it at
        // 0, and the max with 1 keeps "/" as the folder.
        const std::size_t slash = path_.rfind('/');
        if (slash == std::string::npos) {
            folder_ = ".";
            name_ = path_;
        } else {
            // The root keeps its slash.
            folder_.assign(path_, 0, std::max<std::size_t>(slash, 1));
            name_.assign(path_, slash + 1);
        }
    }

    id3v2::TagResult Changing(const id3v2::RegionChange& change) override {
        SaveLine line;
        line.run = run_->Run();
        line.n = run_->NextNumber();
        line.name = name_;
        // The wall clock may be set back during a run, so a negative distance from the run's start
        // becomes 0.
        line.sinceMs = std::max<std::int64_t>(0, NowMs() - run_->StartMs());
        line.lengthAfter = change.lengthAfter;
        line.offset = change.offset;
        if (const auto facts = FactsOfOpenFile(change.file->Descriptor()))
            fileKey_ = FileKey(*facts);
        line.fileKey = fileKey_;
        // When the change is not shown, the line is still written, but without size, hash or
        // delta.
        if (change.shown) {
            line.regionSize = static_cast<std::uint32_t>(change.after.size());
            line.regionHash = HashOf(change.after, change.behind);
            line.delta = DeltaFrom(change.after, change.before);
        }
        // Kept before the append, since the completion must carry the number of this line.
        n_ = line.n;
        const HistoryProblem problem = run_->Append(
            folder_,
            [&](std::uint32_t folder) {
                line.folder = folder;
                return HistoryLine(line);
            },
            true);
        return ResultOf(problem);
    }

    void Changed(const id3v2::FileIdentity& now) override {
        Completion done;
        done.n = n_;
        done.changed = true;
        // The file under the name now, if it is still the one the save left there.
        const auto facts = FactsOfPath(path_);
        // Inode, size and modification time must all agree; otherwise another writer may have
        // replaced the file, and its version would be credited to this save. Returning here leaves
        // the save without a completion.
        if (!facts || facts->inode != now.inode || facts->size != now.size ||
            facts->modifiedNs != now.modifiedNs)
            return; // its version is not known: an undo goes by its bytes
        done.version = VersionKey(*facts);
        if (const std::uint64_t key = FileKey(*facts); key != fileKey_)
            done.fileKey = key;
        run_->Completed(done);
    }

    // The completion keeps its default for `changed`, which sets it apart from the one Changed
    // sends.
    void NotChanged(id3v2::TagResult) override {
        Completion done;
        done.n = n_;
        run_->Completed(done);
    }

private:
    std::shared_ptr<RunRecorder> run_;
    std::string path_;
    std::string folder_;
    std::string name_;
    std::uint32_t n_ = 0;
    std::uint64_t fileKey_ = 0;
};

} // namespace

id3v2::TagResult ResultOf(HistoryProblem problem) {
    switch (problem) {
    case HistoryProblem::kNone:
        return id3v2::kResultOk;
    case HistoryProblem::kFull:
        return id3v2::kErrorStateFolderFull;
    default:
        return id3v2::kErrorSaveLog;
    }
}

id3v2::TagResult SaveKeepingHistory(id3v2::Tid3v2tag& tag, const std::string& path,
                                    const RunName& run) {
    SaveObserver observer(RunRecorder::For(run.run.empty() ? ProcessRun() : run), path);
    return id3v2::SaveToFileObserved(tag, path, kLoadedVersion, kLoadedRevision, kLoadedOffset,
                                     observer);
}

} // namespace cadmira::history
