#include "history/run_recorder.h"

#include "history/history_time.h"

#include <unistd.h>

namespace cadmira::history {

namespace {

std::string Base36(std::uint64_t v) {
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v != 0);
    return out;
}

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
    static std::atomic<std::uint32_t> counter{0};
    return Base36(static_cast<std::uint64_t>(NowMs())) + '-' +
           Base36(static_cast<std::uint64_t>(::getpid())) + '-' + Base36(++counter);
}

RunName ProcessRun() {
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
    auto& recorder = registry.runs[name.run];
    if (!recorder)
        recorder = std::make_shared<RunRecorder>(name);
    return recorder;
}

RunRecorder::RunRecorder(RunName name) : name_(std::move(name)), startMs_(NowMs()) {
    if (name_.action.empty())
        name_.action = kActionSave;
}

HistoryProblem RunRecorder::Append(const std::string& folder,
                                   const std::function<HistoryLine(std::uint32_t)>& make,
                                   bool sync) {
    // Definitions count as written once the append succeeded: one repeated after a
    // failure costs a line, one missing would cost the lines that refer to it.
    std::uint64_t part = 0;
    std::uint32_t id = 0;
    const HistoryProblem problem = AppendToHistory(
        [&](std::uint64_t to) {
            part = to;
            const std::lock_guard<std::mutex> lock(mutex_);
            std::string text;
            const auto defined = written_.find(part);
            if (defined == written_.end())
                text += EncodeHistoryLine(RunLine{name_.run, startMs_, name_.action});
            if (!folder.empty()) {
                const auto [at, added] =
                    folders_.emplace(folder, static_cast<std::uint32_t>(folders_.size() + 1));
                id = at->second;
                if (defined == written_.end() || !defined->second.contains(id))
                    text += EncodeHistoryLine(FolderLine{name_.run, id, folder});
            }
            text += EncodeHistoryLine(make(id));
            return text;
        },
        sync);
    if (problem == HistoryProblem::kNone) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::set<std::uint32_t>& defined = written_[part];
        if (id != 0)
            defined.insert(id);
    }
    return problem;
}

} // namespace cadmira::history
