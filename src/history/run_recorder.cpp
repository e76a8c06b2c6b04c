/*
 * Gives each run one recorder per process and composes the text its saves append to the history.
 * Append builds that text inside a callback under the history's lock, putting the run and folder
 * definitions ahead of the lines that use them, and takes its bookkeeping back if the write fails.
 * Completions gather in a waiting list that goes out with a later line or through Flush. The
 * recorder's mutex is taken inside the history's lock, so it must not be held when Append is
 * called.
 */
#include "history/run_recorder.h"

#include "history/history_time.h"

#include <algorithm>

#include <unistd.h>

namespace cadmira::history {

namespace {

// Digits are put in front, so 71 gives "1z"; the do-while makes 0 give "0" rather than nothing.
std::string Base36(std::uint64_t v) {
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v != 0);
    return out;
}

// Completions written together while a RunScope holds the run: the line's fixed part
// is then paid once for all of them.
constexpr std::size_t kBatch = 32;

// The mutex guards both the map and the action. Recorders are not removed from the map, so a run
// keeps its numbering and folder ids until the process ends.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<RunRecorder>> runs;
    std::string programAction;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

std::string NewRunId() {
    // Tells apart ids made within the same millisecond by one process.
    static std::atomic<std::uint32_t> counter{0};
    return Base36(static_cast<std::uint64_t>(NowMs())) + '-' +
           Base36(static_cast<std::uint64_t>(::getpid())) + '-' + Base36(++counter);
}

RunName ProcessRun() {
    // The id is made once, so saves without a run share one recorder. The action is read at each
    // call, but the recorder keeps the one it was made with.
    static const std::string run = NewRunId();
    const std::string action = ProgramAction();
    return RunName{run, action.empty() ? std::string(kActionSave) : action};
}

void SetProgramAction(const std::string& action) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.programAction = action;
}

std::string ProgramAction() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.programAction;
}

std::shared_ptr<RunRecorder> RunRecorder::For(const RunName& name) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    // Keyed by the id as asked for, even where the constructor replaces it, so the same unusable
    // id finds the same recorder again.
    auto& recorder = registry.runs[name.run];
    if (!recorder)
        recorder = std::make_shared<RunRecorder>(name);
    return recorder;
}

RunRecorder::RunRecorder(RunName name) : name_(std::move(name)), startMs_(NowMs()) {
    // The history reads back only what it can trust; a name it would not read back
    // is replaced, so no save goes unrecorded.
    if (!IsRunId(name_.run))
        name_.run = NewRunId();
    if (name_.action.empty() || name_.action.size() > 40 ||
        std::any_of(name_.action.begin(), name_.action.end(),
                    [](char c) { return c < 0x20 || c > 0x7E; }))
        name_.action = kActionSave;
}

HistoryProblem RunRecorder::Append(const std::string& folder,
                                   const std::function<HistoryLine(std::uint32_t)>& make,
                                   bool sync) {
    // Definitions and completions count as written once the write succeeded, which
    // is settled under the history's lock: no other line composed meanwhile.
    std::uint64_t part = 0;
    bool newPart = false;
    std::uint32_t newFolder = 0;
    std::vector<Completion> sent;
    return AppendToHistory(
        [&](std::uint64_t to) {
            part = to;
            const std::lock_guard<std::mutex> lock(mutex_);
            std::string text;
            auto defined = written_.find(part);
            newPart = defined == written_.end();
            if (newPart) {
                text += EncodeHistoryLine(RunLine{name_.run, startMs_, name_.action});
                defined = written_.emplace(part, std::set<std::uint32_t>()).first;
            }
            std::uint32_t id = 0;
            if (!folder.empty()) {
                // Folder numbers start at 1, leaving 0 for no folder. A known folder keeps its
                // number in every part, though its definition is written again in each.
                const auto [at, added] =
                    folders_.emplace(folder, static_cast<std::uint32_t>(folders_.size() + 1));
                id = at->second;
                if (defined->second.insert(id).second) {
                    newFolder = id;
                    text += EncodeHistoryLine(FolderLine{name_.run, id, folder});
                }
            }
            // A save line takes completions along only once 32 wait; a call without `make`, as
            // from Flush, takes whatever there is.
            if (!waiting_.empty() && (!make || waiting_.size() >= kBatch)) {
                sent.swap(waiting_);
                text += EncodeHistoryLine(DoneLine{name_.run, sent});
            }
            if (make)
                text += EncodeHistoryLine(make(id));
            return text;
        },
        sync,
        [&](bool written) {
            if (written)
                return;
            const std::lock_guard<std::mutex> lock(mutex_);
            // Dropping the part also drops its folders, so the next append defines both again. A
            // folder's number in folders_ stays, as no written line contradicts it.
            if (newPart)
                written_.erase(part);
            else if (newFolder != 0)
                written_[part].erase(newFolder);
            // Put back in front, ahead of completions that arrived during the write, to keep their
            // order.
            waiting_.insert(waiting_.begin(), sent.begin(), sent.end());
        });
}

void RunRecorder::Completed(const Completion& completion) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(completion);
        // Under a scope the first 31 only wait and the 32nd leads to a flush; without one, each is
        // flushed at once.
        if (scopes_ > 0 && waiting_.size() < kBatch)
            return;
    }
    Flush();
}

void RunRecorder::Flush() {
    {
        // The lock ends with this block because Append's callback takes the same mutex, which is
        // not recursive.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.empty())
            return;
    }
    (void)Append({}, {}, false);
}

RunScope::RunScope(const RunName& name) : recorder_(RunRecorder::For(name)) {
    const std::lock_guard<std::mutex> lock(recorder_->mutex_);
    // A count rather than a flag, since several scopes may hold one run at once.
    ++recorder_->scopes_;
}

RunScope::~RunScope() {
    {
        const std::lock_guard<std::mutex> lock(recorder_->mutex_);
        --recorder_->scopes_;
    }
    // Runs after the lock is released, and writes what waits even if other scopes still hold the
    // run.
    recorder_->Flush();
}

} // namespace cadmira::history
