#pragma once
// One run's lines in the history (history_lines.h): its run line and the folders
// its saves name are written once in each part of the history, before the first
// line that refers to them, and its saves are numbered. Shared by every worker of
// the run, in this process.

#include "history/history_file.h"
#include "history/history_lines.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cadmira::history {

// A run: its id in the history and what the user did, as the history names it.
struct RunName {
    std::string run;
    std::string action;
};

// What the history calls the runs of the program's actions.
inline constexpr const char* kActionSaveBpm = "Save BPM";
inline constexpr const char* kActionSaveAsMeasured = "Save as measured";
inline constexpr const char* kActionSetBpm = "set-bpm";
inline constexpr const char* kActionScanSave = "scan --save";
inline constexpr const char* kActionUndo = "undo";
inline constexpr const char* kActionSave = "save"; // a save that came with no action

// A new run's id: unique on this machine (time, process and a counter), short.
[[nodiscard]] std::string NewRunId();
// The run of this process's saves that were given none.
[[nodiscard]] RunName ProcessRun();
// What the history calls every run of this program from now on, whatever the job
// (the command line names its command); empty until set.
void SetProgramAction(const std::string& action);
[[nodiscard]] std::string ProgramAction();

class RunRecorder {
public:
    // The recorder of the run, made at its first use; an action given later is ignored.
    static std::shared_ptr<RunRecorder> For(const RunName& name);

    explicit RunRecorder(RunName name);
    [[nodiscard]] const std::string& Run() const { return name_.run; }
    [[nodiscard]] std::int64_t StartMs() const { return startMs_; }
    [[nodiscard]] std::uint32_t NextNumber() { return ++numbers_; }

    // Appends the line `make` gives (none when it is empty) for the number of `folder`
    // (0 when folder is empty), after the run's line and the folder's where this part
    // lacks them, and after the completions waiting to be written.
    [[nodiscard]] HistoryProblem Append(const std::string& folder,
                                        const std::function<HistoryLine(std::uint32_t)>& make,
                                        bool sync);
    // A save or undo of the run is done: written at once, or with the run's next line
    // while a RunScope holds the run (a done line is not needed for safety: an undo
    // that finds none goes by the file's bytes).
    void Completed(const Completion& completion);
    // Writes the completions waiting.
    void Flush();

private:
    friend class RunScope;

    RunName name_;
    std::int64_t startMs_;
    std::atomic<std::uint32_t> numbers_{0};
    std::mutex mutex_;
    std::map<std::string, std::uint32_t> folders_;
    // The parts of the history holding the run's line, and the folders defined in each.
    std::map<std::uint64_t, std::set<std::uint32_t>> written_;
    std::vector<Completion> waiting_;
    int scopes_ = 0;
};

// While it lives, the completions of the run are written a few at a time, with the
// run's other lines; when it ends, those waiting are written.
class RunScope {
public:
    explicit RunScope(const RunName& name);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    std::shared_ptr<RunRecorder> recorder_;
};

} // namespace cadmira::history
