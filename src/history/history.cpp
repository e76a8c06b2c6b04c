/*
 * Rebuilds the history of saves and undos from its text lines and answers which runs still have
 * saves to take back. ParseHistory() feeds the lines of all parts to one Reader, which decodes
 * each and files it by its kind. Lines refer to earlier ones by run and number, so a run must come
 * before its folders, a folder before its saves, and a save or undo before its completion. Saves
 * are held once, in History::saves, and runs and paths point to them by index. Take() ends the
 * reading, and the questions about open runs are then worked out from the undos stored with each
 * save.
 */
#include "history/history.h"

#include "history/run_recorder.h"

#include <algorithm>
#include <set>

namespace cadmira::history {

namespace {

// A number is unique only within its run, so folders, saves and undos are looked up by both.
struct Key {
    std::string run;
    std::uint32_t n;
    auto operator<=>(const Key&) const = default;
};

class Reader {
public:
    void Line(std::string_view text) {
        const auto line = DecodeHistoryLine(text);
        if (!line) {
            if (!text.empty())
                ++history_.damagedLines;
            return;
        }
        std::visit(*this, *line);
    }

    void operator()(const RunLine& l) {
        // A run's line is repeated in each part of the history: the first counts.
        if (runs_.contains(l.run))
            return;
        runs_[l.run] = l;
    }
    // A folder line repeated for the same run and number replaces the path for later saves; those
    // already read keep the path they were given.
    void operator()(const FolderLine& l) {
        if (!runs_.contains(l.run))
            return Damaged();
        folders_[{l.run, l.folder}] = l.path;
    }
    // Refused when its run or folder is not known, when the run is an undo, or when the run
    // already has a save with this number, so a repeated line cannot add a second record.
    void operator()(const SaveLine& l) {
        const auto run = runs_.find(l.run);
        const auto folder = folders_.find({l.run, l.folder});
        if (run == runs_.end() || folder == folders_.end() || run->second.action == kActionUndo ||
            saveIndex_.contains({l.run, l.n}))
            return Damaged();
        SaveRecord save;
        save.run = l.run;
        // The root already ends in a slash: name "a" in "/" gives "/a", not "//a".
        save.path = folder->second == "/" ? '/' + l.name : folder->second + '/' + l.name;
        save.timeMs = run->second.timeMs + l.sinceMs;
        save.line = l;
        save.order = order_++;
        const std::size_t index = history_.saves.size();
        saveIndex_[{l.run, l.n}] = index;
        history_.byPath[save.path].push_back(index);
        auto& runRecord = runRecords_[l.run];
        // An empty name means the record was just created by the lookup. Runs enter runOrder_ here
        // alone, so a run without an accepted save is not listed.
        if (runRecord.run.empty()) {
            runRecord.run = l.run;
            runRecord.timeMs = run->second.timeMs;
            runRecord.action = run->second.action;
            runOrder_.push_back(l.run);
        }
        runRecord.saves.push_back(index);
        history_.saves.push_back(std::move(save));
    }
    // The undo has its own run and number, while l.of and l.save name the save it works on, which
    // must have been read already.
    void operator()(const UndoLine& l) {
        const auto run = runs_.find(l.run);
        const auto save = saveIndex_.find({l.of, l.save});
        if (run == runs_.end() || save == saveIndex_.end() || undoIndex_.contains({l.run, l.n}))
            return Damaged();
        UndoRecord undo;
        undo.run = l.run;
        undo.n = l.n;
        undo.timeMs = run->second.timeMs;
        undo.fileKey = l.fileKey;
        undo.restoredHash = l.restoredHash;
        undo.restoredSize = l.restoredSize;
        undo.settled = l.settled;
        undo.order = order_++;
        SaveRecord& target = history_.saves[save->second];
        // The size is taken before the undo is added, so it is the undo's own index: the second
        // undo of the third save is stored as {2, 1}.
        undoIndex_[{l.run, l.n}] = {save->second, target.undos.size()};
        target.undos.push_back(std::move(undo));
    }
    // One line can complete several numbers. Each is looked up among the run's saves first, then
    // its undos, and an unknown one adds to the damaged count by itself. A later completion of the
    // same number replaces the earlier one.
    void operator()(const DoneLine& l) {
        for (const Completion& c : l.completions) {
            if (const auto save = saveIndex_.find({l.run, c.n}); save != saveIndex_.end()) {
                SaveRecord& s = history_.saves[save->second];
                s.outcome = c.changed ? Outcome::kChanged : Outcome::kUnchanged;
                s.version = c.version;
                s.fileKeyAfter = c.fileKey;
            } else if (const auto undo = undoIndex_.find({l.run, c.n}); undo != undoIndex_.end()) {
                UndoRecord& u = history_.saves[undo->second.first].undos[undo->second.second];
                u.outcome = c.changed ? Outcome::kChanged : Outcome::kUnchanged;
                u.version = c.version;
                u.fileKeyAfter = c.fileKey;
            } else {
                Damaged();
            }
        }
    }

    // Moves the records out, so it is to be called once, after the last line.
    History Take() {
        for (const std::string& run : runOrder_)
            history_.runs.push_back(std::move(runRecords_[run]));
        // In the order they began; runs of other processes may have begun earlier than
        // their first save's line shows.
        std::stable_sort(history_.runs.begin(), history_.runs.end(),
                         [](const RunRecord& a, const RunRecord& b) { return a.timeMs < b.timeMs; });
        // Refused lines take no place in the order, so this equals the number of saves and undos
        // accepted.
        history_.events = order_;
        return std::move(history_);
    }

private:
    void Damaged() { ++history_.damagedLines; }

    History history_;
    std::size_t order_ = 0;
    std::map<std::string, RunLine> runs_;
    std::map<Key, std::string> folders_;
    std::map<Key, std::size_t> saveIndex_;
    // The save's index in History::saves, then the undo's index in that save's undos. Indices stay
    // valid while the vectors grow, where pointers would not.
    std::map<Key, std::pair<std::size_t, std::size_t>> undoIndex_;
    std::map<std::string, RunRecord> runRecords_;
    // Runs by their first accepted save; runRecords_ is sorted by name and cannot tell this.
    std::vector<std::string> runOrder_;
};

} // namespace

// One finishing undo is enough, whatever came before or after it. An undo that had bytes to write
// but failed, or has no known outcome, leaves the save unresolved.
bool SaveRecord::Resolved() const {
    for (const UndoRecord& u : undos) {
        if (!u.settled.empty() || !u.restoredHash)
            return true; // left as it is for good, or nothing was to be written
        if (u.outcome == Outcome::kChanged)
            return true;
    }
    return false;
}

// The pointer leads into runs and holds only as long as that vector is not changed.
const RunRecord* History::FindRun(const std::string& run) const {
    for (const RunRecord& r : runs)
        if (r.run == run)
            return &r;
    return nullptr;
}

// The run must come from this history, as its indices are used on saves. Of four saves, one
// unchanged, one resolved, one with a failed undo and one with no undo, files is 3, takenBack 1,
// open 2 and begun 1.
RunCounts History::Counts(const RunRecord& run) const {
    RunCounts counts;
    for (const std::size_t i : run.saves) {
        const SaveRecord& s = saves[i];
        if (s.outcome == Outcome::kUnchanged)
            continue;
        ++counts.files;
        if (s.Resolved()) {
            ++counts.takenBack;
        } else {
            ++counts.open;
            counts.begun += s.undos.empty() ? 0 : 1;
        }
    }
    return counts;
}

// Relies on Take() having sorted the runs by start time. Of two that began at the same time, the
// one whose first save was read later is found first.
const RunRecord* History::NewestOpenRun() const {
    for (auto r = runs.rbegin(); r != runs.rend(); ++r)
        if (Counts(*r).open > 0)
            return &*r;
    return nullptr;
}

// The parts share one Reader, so a line may refer to a run, folder or save from an earlier part. A
// line is not joined across two parts.
History ParseHistory(const std::vector<std::string>& parts) {
    Reader reader;
    for (const std::string& text : parts) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size(); // a last line cut short by a crash is no line
            reader.Line(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
    }
    return reader.Take();
}

// The action comes from the history's text, so one that matches none of the known names is not
// passed on to the user.
std::string ActionShown(const std::string& action) {
    for (const char* known : {kActionSaveBpm, kActionSaveAsMeasured, kActionSetBpm,
                              kActionScanSave, kActionUndo})
        if (action == known)
            return action;
    return kActionSave;
}

} // namespace cadmira::history
