/*
 * Picks saves out of the undo log and puts the BPM each one replaced back into its file.
 * UndoLastRun reads the log, SavesToUndo chooses the entries, and UndoSave handles them one at a
 * time, checking file and tag before it saves. The newest-first order matters: each undo expects
 * to find the text its own save wrote, so a file saved twice steps back one value at a time.
 */
#include "jobs/undo_saves.h"

#include "id3v2/result_text.h"
#include "id3v2/tag.h"
#include "jobs/row_tag.h"
#include "jobs/tbpm_frame.h"

#include <algorithm>
#include <set>

namespace cadmira::jobs {

namespace {

// Quotes the text so that an empty BPM ("") reads differently from a missing one (none).
std::string Quoted(const std::optional<std::string>& text) {
    return text ? '"' + *text + '"' : std::string("none");
}

} // namespace

std::vector<SaveLogEntry> SavesToUndo(const std::vector<SaveLogEntry>& log,
                                      std::optional<std::int64_t> since) {
    // One entry that undoes a run marks that whole run as taken back.
    std::set<std::string> undone;
    for (const SaveLogEntry& e : log)
        if (!e.undoes.empty())
            undone.insert(e.undoes);
    std::vector<SaveLogEntry> chosen;
    if (since) {
        for (const SaveLogEntry& e : log)
            if (e.undoes.empty() && e.timeMs >= *since)
                chosen.push_back(e);
    } else {
        std::string last;
        // With runs A, B and then an undo of B in the log, the undo's own entry is passed over for
        // its `undoes`, B is in `undone`, and A is chosen.
        for (auto e = log.rbegin(); e != log.rend(); ++e) {
            if (e->undoes.empty() && !undone.contains(e->run)) {
                last = e->run;
                break;
            }
        }
        for (const SaveLogEntry& e : log)
            if (!last.empty() && e.run == last && e.undoes.empty())
                chosen.push_back(e);
    }
    // Newest first: a file saved twice gets the older value back last. The log is in
    // the order the saves were made; the time sorts only what other processes
    // interleaved.
    std::reverse(chosen.begin(), chosen.end());
    // Must follow the reversal and be stable: saves with equal times then keep the later log line
    // first.
    std::stable_sort(
        chosen.begin(), chosen.end(),
        [](const SaveLogEntry& a, const SaveLogEntry& b) { return a.timeMs > b.timeMs; });
    return chosen;
}

UndoOutcome UndoSave(const SaveLogEntry& entry, const UndoChoices& choices) {
    UndoOutcome outcome;
    auto skip = [&](std::string why) {
        outcome.status = UndoStatus::Skipped;
        outcome.reason = std::move(why);
        return outcome;
    };
    id3v2::FileIdentity identity;
    if (id3v2::IdentifyPath(entry.path, identity) != id3v2::FileError::kNone)
        return skip("the file is gone");
    // The device number may change with a reboot; the file system's lasting id does not.
    if (identity.inode != entry.inode ||
        (identity.fileSystem != entry.fileSystem && identity.device != entry.device))
        return skip("another file has its name now");
    id3v2::Tid3v2tag tag;
    // A file without a tag is let through: it counts as having no BPM, which may be just what the
    // save left.
    const id3v2::TagResult loaded = tag.LoadFromFile(entry.path, 0);
    if (!id3v2::Succeeded(loaded) && (loaded & id3v2::kErrorMask) != id3v2::kErrorNoTag)
        return skip(std::string("its tag cannot be read: ") +
                    std::string(id3v2::DescribeTagError(loaded)));
    const TbpmFrame now = ReadTbpmFrame(tag);
    const std::optional<std::string> current =
        now.present ? std::optional<std::string>(now.text) : std::nullopt;
    // A missing frame equals only a missing value, never an empty text. The inner test merely
    // picks the clearer reason; both cases skip.
    if (current != entry.after) {
        if (current == entry.before)
            return skip("it already holds the BPM from before that save (" + Quoted(entry.before) +
                        ")");
        return skip("it was changed since that save: its BPM is " + Quoted(current) +
                    ", that save wrote " + Quoted(entry.after));
    }
    TbpmFrame before;
    before.present = entry.before.has_value();
    before.text = entry.before.value_or(std::string());
    before.data = entry.beforeData;
    RestoreTbpmFrame(tag, before);
    // Frame numbers start at 1, and a frame without data does not count as content.
    bool anyFrame = false;
    for (std::uint32_t i = 1; i <= tag.Frames.Count() && !anyFrame; ++i)
        anyFrame = tag.Frames.DataSize(i) > 0;
    if (!anyFrame)
        return skip("that save gave it its only tag, which cannot be left empty; it keeps the "
                    "BPM " +
                    Quoted(entry.after));
    // Placed after all the checks, so a dry run reports the same skips as a real one.
    if (choices.dryRun) {
        outcome.status = UndoStatus::WouldRestore;
        return outcome;
    }
    // The undo goes through the logged save too, with `undoes` naming the run taken back;
    // SavesToUndo relies on that mark.
    RowSaveChoices save;
    save.keepFileLength = choices.keepFileLength;
    save.run = choices.run;
    save.undoes = entry.run;
    outcome.result = SaveLoggedTag(tag, entry.path, now, entry.before, save);
    if (!id3v2::Succeeded(outcome.result)) {
        outcome.status = UndoStatus::Failed;
        outcome.reason = std::string(id3v2::DescribeTagError(outcome.result));
        return outcome;
    }
    outcome.status = UndoStatus::Restored;
    return outcome;
}

UndoRunSummary UndoLastRun(bool keepFileLength) {
    UndoRunSummary summary;
    const std::vector<SaveLogEntry> log = ReadSaveLog({}, &summary.logError);
    if (!summary.logError.empty())
        return summary;
    // One new run for the whole loop, so the undone files belong together.
    UndoChoices choices;
    choices.keepFileLength = keepFileLength;
    choices.run = NewSaveRun();
    for (const SaveLogEntry& entry : SavesToUndo(log, std::nullopt)) {
        const UndoOutcome outcome = UndoSave(entry, choices);
        // `continue` moves on to the next entry, while `break` leaves only the switch and reaches
        // the line that records the problem.
        switch (outcome.status) {
        case UndoStatus::Restored:
        case UndoStatus::WouldRestore:
            ++summary.restored;
            continue;
        case UndoStatus::Skipped:
            ++summary.skipped;
            break;
        case UndoStatus::Failed:
            ++summary.failed;
            break;
        }
        summary.problems.push_back(entry.path + ": " + outcome.reason);
    }
    return summary;
}

} // namespace cadmira::jobs
