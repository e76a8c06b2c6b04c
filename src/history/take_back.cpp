/*
 * Plans and carries out the undoing of recorded saves. A plan groups the chosen saves by file,
 * worker threads take whole files from it, and one FileTakeBack goes through one file's saves in
 * order. For each save, Decide compares the file's marks and bytes with the history and rebuilds
 * the old region from the delta; the tag library calls back to fetch that region and to announce
 * the write. The undo goes to the run recorder and into the History in memory, where LatestWrite
 * finds it when the file's next older save is decided.
 */
#include "history/take_back.h"

#include "history/content_hash.h"
#include "history/file_marks.h"
#include "history/plausible_change.h"
#include "history/recorded_save.h"
#include "history/region_delta.h"
#include "history/run_recorder.h"
#include "id3v2/result_text.h"
#include "id3v2/save/region_change.h"
#include "id3v2/tag_file.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace cadmira::history {

namespace {

using id3v2::TagResult;

// What the history last says of a file: the save or undo that last wrote it, or may have.
struct LastWrite {
    std::size_t save = 0;  // the save it is, or the save an undo took back
    bool undo = false;
    std::uint64_t fileKey = 0;              // the file as it found it
    std::optional<std::uint64_t> version;   // the file's version after it; nullopt: not known
    std::uint64_t fileKeyAfter = 0;         // which file it left under the name
    std::int64_t timeMs = 0;                // when (an undo: when its run began)
    // Set for undos only. With restoredSize it lets Decide recognise a region that an undo put
    // back without getting as far as noting the file's version.
    std::optional<std::uint64_t> restoredHash;
    std::uint32_t restoredSize = 0;
};

// A save that an undo found had never reached its file.
bool NeverReached(const SaveRecord& save) {
    // An undo record with a hash put a region back, and one with a settled word gave the save up.
    // One with neither is what Record leaves for kNeverReached.
    return std::any_of(save.undos.begin(), save.undos.end(), [](const UndoRecord& u) {
        return !u.restoredHash && u.settled.empty();
    });
}

// Goes through every save of the path and every undo of those saves and keeps the one with the
// highest order, leaving out those known to have written nothing. An empty result means that no
// write of this file is known.
std::optional<LastWrite> LatestWrite(const History& history, const std::string& path) {
    std::optional<LastWrite> latest;
    std::size_t latestOrder = 0;
    const auto found = history.byPath.find(path);
    if (found == history.byPath.end())
        return latest;
    auto consider = [&](std::size_t order, const LastWrite& w) {
        if (!latest || order >= latestOrder) {
            latest = w;
            latestOrder = order;
        }
    };
    for (const std::size_t i : found->second) {
        const SaveRecord& s = history.saves[i];
        // An unknown outcome counts as a write, because the save may have reached the file. Its
        // version then stays empty, and BondOf has to go by the file key or the birth time.
        if (s.outcome != Outcome::kUnchanged && !NeverReached(s)) {
            LastWrite w;
            w.save = i;
            w.fileKey = s.line.fileKey;
            if (s.outcome == Outcome::kChanged)
                w.version = s.version;
            // Without a key of its own for afterwards, the write is taken to have left the file it
            // found under the name.
            w.fileKeyAfter = s.fileKeyAfter.value_or(s.line.fileKey);
            w.timeMs = s.timeMs;
            consider(s.order, w);
        }
        for (const UndoRecord& u : s.undos) {
            // Without a restored hash the undo only noted something and wrote no region, so it
            // cannot be the last write.
            if (!u.restoredHash || u.outcome == Outcome::kUnchanged)
                continue;
            LastWrite w;
            w.save = i;
            w.undo = true;
            w.fileKey = u.fileKey;
            if (u.outcome == Outcome::kChanged)
                w.version = u.version;
            w.fileKeyAfter = u.fileKeyAfter.value_or(u.fileKey);
            w.timeMs = u.timeMs;
            w.restoredHash = u.restoredHash;
            w.restoredSize = u.restoredSize;
            consider(u.order, w);
        }
    }
    return latest;
}

enum class Bond { kSame, kChanged, kReplaced };

// Whether the file is the one the last write left, in the version it left.
Bond BondOf(const LastWrite& w, const FileFacts& facts) {
    // With a known version only an exact match is kSame. The file key then tells a changed file
    // from another one under the same name, which decides the reason the user gets.
    if (w.version) {
        if (VersionKey(facts) == *w.version)
            return Bond::kSame;
        return FileKey(facts) == w.fileKeyAfter ? Bond::kChanged : Bond::kReplaced;
    }
    // Cut short before its done line: the file it found, written in place, or the
    // new version it put in that file's place (born after it began).
    if (FileKey(facts) == w.fileKey)
        return Bond::kSame;
    // Birth times up to one second before the recorded time still count: with timeMs 5000 the
    // limit is 4000 * 1,000,000 ns, so a file born at 4.5 s passes and one born at 3.9 s does not.
    // Without a birth time the file counts as replaced. A kSame from here says nothing about the
    // content, which Decide checks by its hash.
    if (facts.bornNs && *facts.bornNs >= (w.timeMs - 1000) * 1'000'000)
        return Bond::kSame;
    return Bond::kReplaced;
}

struct Decision {
    // kLater is the default and stands for no decision: it remains when the file could not be
    // opened or examined, and TakeBackOne turns it into a failure that a later undo can try again.
    enum Kind { kWrite, kNeverReached, kAlreadyBack, kSettle, kLater } kind = kLater;
    std::string reason;
    std::string word; // kSettle: the history's word for why
    std::vector<std::uint8_t> region;
    std::optional<std::string> bpm;
    std::uint64_t fileKey = 0;
    std::uint64_t version = 0;
    std::uint64_t restoredHash = 0;
    std::uint32_t restoredSize = 0;
};

// Builds the decision to give a save up for good. The word goes into the history, the reason to
// the user.
Decision Settle(std::string word, std::string reason) {
    Decision d;
    d.kind = Decision::kSettle;
    d.word = std::move(word);
    d.reason = std::move(reason);
    return d;
}

// Whether the file (open as fd) holds a region of `size` bytes at `offset`, and the
// bytes behind it, whose checksum is `hash`.
bool Holds(int fd, std::uint32_t offset, std::uint32_t size, std::uint64_t hash,
           std::int64_t length) {
    // Negative when the file now ends before the offset; the comparison below covers that case
    // too.
    const std::int64_t room = length - offset;
    if (room < size)
        return false;
    // The bytes behind the region are part of the checksum, so as many are read as were hashed
    // with it: kBytesBehindShown, or fewer where the file ends sooner.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min<std::int64_t>(room, std::int64_t{size} + id3v2::kBytesBehindShown)));
    std::size_t done = 0;
    // pread may return fewer bytes than asked for, so it is repeated from where it stopped. The
    // end of the file or an error counts as not holding the region.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    const std::span<const std::uint8_t> all(bytes);
    return HashOf(all.first(size), all.subspan(size)) == hash;
}

// What to do with the save, given the file (open as fd) and what it holds now.
Decision Decide(const History& history, std::size_t index, int fd, const FileFacts& facts,
                std::span<const std::uint8_t> current, std::span<const std::uint8_t> behind) {
    const SaveRecord& save = history.saves[index];
    const std::optional<LastWrite> last = LatestWrite(history, save.path);
    // The marks are judged before any bytes: a file that was changed or replaced is given up even
    // if its region still matches. With no known last write, the bytes alone decide.
    if (last) {
        switch (BondOf(*last, facts)) {
        case Bond::kSame:
            break;
        case Bond::kChanged:
            return Settle("changed", "it was changed since that save (its length or "
                                     "modification time differ from what it was left with)");
        case Bond::kReplaced:
            return Settle("replaced", "another file has its name now (it was replaced since "
                                      "that save)");
        }
    }
    Decision d;
    d.fileKey = FileKey(facts);
    const std::uint64_t now = HashOf(current, behind);
    // This is also how a chain of saves unwinds. If save 1 turned region A into B and save 2
    // turned B into C, undoing save 2 puts B back, and B's hash and length then match what save 1
    // recorded.
    if (now == save.line.regionHash && facts.size == save.line.lengthAfter) {
        // The delta is present here, because TakeBackOne settles a save without one before the
        // file is opened. It applies only to the exact bytes the save wrote, hence the hash check
        // first.
        const auto old = ApplyDelta(current, *save.line.delta, id3v2::kLargestRegionShown);
        if (!old)
            return Settle("implausible", "the history's entry is damaged (it does not fit the "
                                         "tag that save wrote)");
        if (const auto why = WhyNotASave(current, *old))
            return Settle("implausible", "the history's entry cannot be trusted: " + *why);
        d.kind = Decision::kWrite;
        // The TBPM, the hash and the size must be taken from the old region before it is moved
        // into the decision below.
        d.bpm = TbpmOf(*old);
        d.restoredHash = HashOf(*old, behind);
        d.restoredSize = static_cast<std::uint32_t>(old->size());
        d.region = std::move(*old);
        return d;
    }
    // The restored region may differ in size from the one the save wrote, so it is read from the
    // file anew. If a save grew the region from 2048 to 4096 bytes, `current` spans 4096 bytes,
    // while the undo's hash covers 2048 and the bytes behind them.
    if (last && last->undo && last->save == index && last->restoredHash &&
        Holds(fd, save.line.offset, last->restoredSize, *last->restoredHash, facts.size)) {
        d.kind = Decision::kAlreadyBack;
        d.version = VersionKey(facts);
        d.restoredHash = *last->restoredHash;
        d.restoredSize = last->restoredSize;
        d.reason = "an undo cut short had already put it back";
        return d;
    }
    // Here the bytes are not what this save wrote, it is the file's last write, and its completion
    // is not known. It is therefore taken to have been cut short before writing. This must come
    // after the hash check, which catches a save that did reach the file but could not note it.
    if (last && !last->undo && last->save == index && !last->version) {
        d.kind = Decision::kNeverReached;
        d.reason = "that save never reached the file";
        return d;
    }
    return Settle("changed", "its tag was changed since that save");
}

bool FolderExists(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // For a file directly under the root, such as "/a.mp3", the slash is at 0 and the part before
    // it would be empty, so the root is named outright.
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One file's saves, taken back one after the other.
class FileTakeBack : public id3v2::RegionRewriter {
public:
    FileTakeBack(History& history, const FilePlan& plan, RunRecorder& undo, bool dryRun)
        : history_(history), plan_(plan), undo_(undo), dryRun_(dryRun) {}

    std::vector<TakeBackOutcome> Run() {
        std::vector<TakeBackOutcome> outcomes;
        bool blocked = false;
        for (const std::size_t index : plan_.saves) {
            // A save already resolved gives no outcome at all, so the result can be shorter than
            // the plan's list.
            if (history_.saves[index].Resolved())
                continue;
            if (blocked) {
                TakeBackOutcome later;
                later.save = index;
                later.reason = "a later save of this file could not be taken back first";
                outcomes.push_back(later);
                continue;
            }
            // The library's callbacks are not told which save they serve; they find it through
            // this index.
            index_ = index;
            outcomes.push_back(TakeBackOne());
            const TakeBackOutcome& o = outcomes.back();
            // Either status leaves the newer save standing in the file, so an older one has
            // nothing to match yet and must wait. A save settled for good or with nothing to do
            // does not hold up the older ones.
            if ((o.status == TakeBackStatus::kSkipped && !o.lasting) ||
                o.status == TakeBackStatus::kFailed)
                blocked = true;
        }
        return outcomes;
    }

    TagResult Replacement(const id3v2::RegionChange& found,
                          std::vector<std::uint8_t>& region) override {
        // The facts come from the open descriptor and not from the path, so they belong to the
        // same file as the bytes in `found`, even if the name has since passed to another file.
        const auto facts = FactsOfOpenFile(found.file->Descriptor());
        if (!facts) {
            decision_ = Decision();
            decision_.reason = "the file cannot be looked at";
            return id3v2::kErrorIo;
        }
        decision_ =
            Decide(history_, index_, found.file->Descriptor(), *facts, found.before, found.behind);
        // The error code only keeps the library from writing. TakeBackOne looks at the decision's
        // kind before it uses the result, so this code does not reach the user as a failure.
        if (decision_.kind != Decision::kWrite)
            return id3v2::kErrorFileChanged; // nothing is written: the decision says why
        region = decision_.region;
        return id3v2::kResultOk;
    }

    TagResult Changing(const id3v2::RegionChange& change) override {
        const SaveRecord& save = history_.saves[index_];
        UndoLine line;
        line.run = undo_.Run();
        // The number is kept because Changed and NotChanged complete this same line later.
        line.n = undoNumber_ = undo_.NextNumber();
        line.of = save.run;
        line.save = save.line.n;
        line.fileKey = decision_.fileKey;
        line.restoredHash = HashOf(change.after, change.behind);
        line.restoredSize = static_cast<std::uint32_t>(change.after.size());
        told_ = true;
        const TagResult result =
            ResultOf(undo_.Append({}, [&](std::uint32_t) { return HistoryLine(line); }, true));
        // Remembered with an unknown outcome until Changed or NotChanged settles it. If the line
        // cannot be appended, the error goes back to the library and nothing is remembered.
        if (result == id3v2::kResultOk)
            Remember(decision_.fileKey, line.restoredHash, line.restoredSize, std::string(),
                     Outcome::kUnknown);
        return result;
    }

    void Changed(const id3v2::FileIdentity& now) override {
        // Takes the record that Changing pushed for this save, so Changing must have succeeded
        // first.
        UndoRecord& record = history_.saves[index_].undos.back();
        const auto facts = FactsOfPath(plan_.path);
        // The path is looked up again and must still show the inode, size and time the library
        // left. Otherwise the version of somebody else's change would be noted as this undo's own,
        // and the next undo would accept that file.
        if (!facts || facts->inode != now.inode || facts->size != now.size ||
            facts->modifiedNs != now.modifiedNs)
            return; // its version is not known: the next undo goes by its bytes
        Completion done;
        done.n = undoNumber_;
        done.changed = true;
        done.version = VersionKey(*facts);
        // The key is noted only when the write left a different file under the name; LatestWrite
        // falls back to the key found before the write.
        if (const std::uint64_t key = FileKey(*facts); key != record.fileKey)
            done.fileKey = key;
        record.outcome = Outcome::kChanged;
        record.version = done.version;
        record.fileKeyAfter = done.fileKey;
        undo_.Completed(done);
    }

    void NotChanged(TagResult) override {
        // With this outcome LatestWrite passes over the undo, and whatever wrote the file before
        // it counts as the last write again.
        history_.saves[index_].undos.back().outcome = Outcome::kUnchanged;
        Completion done;
        done.n = undoNumber_;
        undo_.Completed(done);
    }

private:
    TakeBackOutcome TakeBackOne() {
        TakeBackOutcome outcome;
        outcome.save = index_;
        // Both are reset for each save. If the library fails before it calls Replacement, the kind
        // is still kLater, and the previous save's decision is not mistaken for this one's.
        decision_ = Decision();
        told_ = false;
        const SaveRecord& save = history_.saves[index_];
        if (!save.line.delta)
            return Settled(outcome, Settle("too-large", "that save changed more than the history "
                                                        "keeps (a tag over 16 MiB, or a change "
                                                        "over 1 MiB)"));
        if (!FactsOfPath(save.path)) {
            // A missing file in an existing folder is given up for good. If the folder is missing
            // too, the outcome stays skipped but not lasting, so the save remains for a later undo
            // and the file's older saves wait with it.
            if (FolderExists(save.path))
                return Settled(outcome, Settle("gone", "the file is gone (deleted or moved since "
                                                       "that save)"));
            outcome.reason = "its folder is not there (a drive that is not plugged in?)";
            return outcome;
        }
        TagResult result = id3v2::kResultOk;
        if (dryRun_) {
            result = Look();
            if (result == id3v2::kResultOk && decision_.kind == Decision::kWrite) {
                outcome.status = TakeBackStatus::kWouldRestore;
                outcome.bpm = decision_.bpm;
                return outcome;
            }
        } else {
            result = id3v2::RewriteTagRegion(save.path, save.line.offset, save.line.regionSize,
                                             *this);
            // Only with this decision does the result describe a write. With the others it is
            // merely the code that Replacement returned to stop the library, and the switch below
            // reports the decision instead.
            if (decision_.kind == Decision::kWrite) {
                outcome.result = result;
                outcome.bpm = decision_.bpm;
                if (id3v2::Succeeded(result)) {
                    if (!told_) // the rebuilt region was already there: nothing was written
                        Record(decision_.fileKey, decision_.restoredHash,
                               decision_.restoredSize, {});
                    outcome.status = TakeBackStatus::kRestored;
                } else {
                    outcome.status = TakeBackStatus::kFailed;
                    outcome.reason = id3v2::DescribeTagFailure(result);
                }
                return outcome;
            }
        }
        switch (decision_.kind) {
        case Decision::kWrite:
            break;
        case Decision::kNeverReached:
            // Neither a hash nor a word is given, and that combination is what NeverReached looks
            // for when the history is next consulted.
            if (!dryRun_)
                Record(decision_.fileKey, std::nullopt, 0, {});
            outcome.status = TakeBackStatus::kNothingToDo;
            outcome.reason = decision_.reason;
            return outcome;
        case Decision::kAlreadyBack:
            // Passing the version lets Record add the completion that the interrupted undo did not
            // get to write.
            if (!dryRun_)
                Record(decision_.fileKey, decision_.restoredHash, decision_.restoredSize, {},
                       decision_.version);
            outcome.status = TakeBackStatus::kNothingToDo;
            outcome.reason = decision_.reason;
            return outcome;
        case Decision::kSettle:
            return Settled(outcome, decision_);
        case Decision::kLater:
            break;
        }
        // The file could not be opened or looked at: the tag library says why.
        outcome.result = result;
        outcome.status = TakeBackStatus::kFailed;
        outcome.reason = decision_.reason.empty() ? id3v2::DescribeTagFailure(result)
                                                  : decision_.reason;
        return outcome;
    }

    // A dry run: the file read as it is, nothing written, nothing kept.
    TagResult Look() {
        // Gathers what the library would hand to Replacement, the region and the bytes behind it,
        // and puts it to the same Decide, so both ways judge by the same rules.
        const SaveRecord& save = history_.saves[index_];
        id3v2::TagFile file;
        if (const id3v2::FileError e = file.Open(save.path, id3v2::OpenMode::kRead);
            e != id3v2::FileError::kNone)
            return id3v2::ToTagResult(e);
        std::int64_t length = 0;
        if (const id3v2::FileError e = file.Size(length); e != id3v2::FileError::kNone)
            return id3v2::ToTagResult(e);
        // Both reads are cut to what the file holds: with length 5000, offset 0 and a region of
        // 4096, `current` gets 4096 bytes and `behind` at most the 904 left. A file that ends
        // before the offset gives two empty buffers, not a negative size.
        const std::int64_t room = std::max<std::int64_t>(0, length - save.line.offset);
        std::vector<std::uint8_t> current(
            static_cast<std::size_t>(std::min<std::int64_t>(save.line.regionSize, room)));
        std::vector<std::uint8_t> behind(static_cast<std::size_t>(std::min<std::int64_t>(
            id3v2::kBytesBehindShown, room - static_cast<std::int64_t>(current.size()))));
        if (const id3v2::FileError e = file.ReadAt(save.line.offset, current);
            e != id3v2::FileError::kNone)
            return id3v2::ToTagResult(e);
        if (const id3v2::FileError e = file.ReadAt(
                save.line.offset + static_cast<std::int64_t>(current.size()), behind);
            e != id3v2::FileError::kNone)
            return id3v2::ToTagResult(e);
        const auto facts = FactsOfOpenFile(file.Descriptor());
        if (!facts)
            return id3v2::kErrorIo;
        decision_ = Decide(history_, index_, file.Descriptor(), *facts, current, behind);
        return id3v2::kResultOk;
    }

    TakeBackOutcome& Settled(TakeBackOutcome& outcome, const Decision& why) {
        if (!dryRun_)
            Record(decision_.fileKey, std::nullopt, 0, why.word);
        outcome.status = TakeBackStatus::kSkipped;
        outcome.reason = why.reason;
        outcome.lasting = true;
        return outcome;
    }

    // What an undo found, kept without writing the file; with a version, the file
    // holds the restored region in that version.
    void Record(std::uint64_t fileKey, std::optional<std::uint64_t> restored,
                std::uint32_t restoredSize, const std::string& settled,
                std::optional<std::uint64_t> version = {}) {
        // This reference outlives the call to Remember, which adds to the save's undos and not to
        // the list of saves.
        const SaveRecord& save = history_.saves[index_];
        UndoLine line;
        line.run = undo_.Run();
        line.n = undo_.NextNumber();
        line.of = save.run;
        line.save = save.line.n;
        line.fileKey = fileKey;
        line.restoredHash = restored;
        line.restoredSize = restoredSize;
        line.settled = settled;
        (void)undo_.Append({}, [&](std::uint32_t) { return HistoryLine(line); }, false);
        Remember(fileKey, restored, restoredSize, settled, Outcome::kUnknown);
        if (restored && version) {
            Completion done;
            done.n = line.n;
            done.changed = true;
            done.version = *version;
            undo_.Completed(done);
            // The record Remember has just pushed. It gets the same version as the completion, so
            // memory and history file agree.
            UndoRecord& record = history_.saves[index_].undos.back();
            record.outcome = Outcome::kChanged;
            record.version = *version;
        }
    }

    // The history in memory learns what this undo did, for the file's older saves.
    void Remember(std::uint64_t fileKey, std::optional<std::uint64_t> restored,
                  std::uint32_t restoredSize, const std::string& settled, Outcome outcome) {
        UndoRecord record;
        record.run = undo_.Run();
        record.timeMs = undo_.StartMs();
        record.fileKey = fileKey;
        record.restoredHash = restored;
        record.restoredSize = restoredSize;
        record.settled = settled;
        record.outcome = outcome;
        // Places the undo after the loaded history: with events at 10 the first one gets 11, the
        // next 12. Files count separately and can share a number, which does no harm, as
        // LatestWrite compares orders within one path only.
        record.order = history_.events + ++steps_;
        history_.saves[index_].undos.push_back(std::move(record));
    }

    History& history_;
    const FilePlan& plan_;
    RunRecorder& undo_;
    bool dryRun_;
    std::size_t index_ = 0;
    Decision decision_;
    // True once Changing was called for the current save. A success without it means that no undo
    // line exists yet, and TakeBackOne records one.
    bool told_ = false;
    std::uint32_t undoNumber_ = 0;
    std::size_t steps_ = 0;
};

// A file's plan: its open saves from the first chosen one on, newest first.
void AddFile(const History& history, const std::string& path, std::size_t firstChosen,
             TakeBackPlan& plan) {
    FilePlan file;
    file.path = path;
    const std::vector<std::size_t>& saves = history.byPath.at(path);
    // Later saves of the file come along even if they were not chosen, since they lie on top. With
    // orders 3, 7 and 9 and 7 chosen, the plan is 9, then 7.
    for (auto i = saves.rbegin(); i != saves.rend(); ++i) {
        if (history.saves[*i].order < history.saves[firstChosen].order)
            break;
        if (history.saves[*i].Open())
            file.saves.push_back(*i);
    }
    if (!file.saves.empty())
        plan.push_back(std::move(file));
}

TakeBackPlan PlanOf(const History& history, const std::vector<std::size_t>& chosen) {
    // Each file once, from its earliest chosen save; files whose latest save is newest first.
    std::map<std::string, std::size_t> first;
    for (const std::size_t i : chosen) {
        const SaveRecord& s = history.saves[i];
        if (!s.Open())
            continue;
        const auto [at, added] = first.emplace(s.path, i);
        // The chosen saves may come in any order, so the lowest one is kept by comparison.
        if (!added && s.order < history.saves[at->second].order)
            at->second = i;
    }
    TakeBackPlan plan;
    for (const auto& [path, earliest] : first)
        AddFile(history, path, earliest, plan);
    // AddFile drops files without saves, so front() exists. Files with equal orders stay in path
    // order, as the map gave them.
    std::stable_sort(plan.begin(), plan.end(), [&](const FilePlan& a, const FilePlan& b) {
        return history.saves[a.saves.front()].order > history.saves[b.saves.front()].order;
    });
    return plan;
}

} // namespace

TakeBackPlan PlanRun(const History& history, const std::string& run) {
    const RunRecord* record = history.FindRun(run);
    return record == nullptr ? TakeBackPlan() : PlanOf(history, record->saves);
}

// The limit itself is included. Every save is looked at, so their times need not be in order, and
// PlanOf drops those no longer open.
TakeBackPlan PlanSince(const History& history, std::int64_t sinceMs) {
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < history.saves.size(); ++i)
        if (history.saves[i].timeMs >= sinceMs)
            chosen.push_back(i);
    return PlanOf(history, chosen);
}

void TakeBack(History& history, const TakeBackPlan& plan, const TakeBackChoices& choices,
              const std::function<void(const FilePlan&, const std::vector<TakeBackOutcome>&)>&
                  report) {
    const RunName name{NewRunId(), kActionUndo};
    const auto undo = RunRecorder::For(name);
    // Its completions go with its next lines, the last ones once every file is done.
    const RunScope scope(name);
    // One slot for each file, filled in whatever order the workers finish and emptied once
    // reported. The mutex guards these slots and `delivered`.
    std::vector<std::optional<std::vector<TakeBackOutcome>>> done(plan.size());
    std::mutex mutex;
    std::size_t delivered = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&] {
        for (;;) {
            // Asked before a number is drawn, so every number drawn is also worked off. A number
            // drawn and then dropped would leave an empty slot, and the files after it would not
            // be reported.
            if (stopped.load() || (choices.stop && choices.stop())) {
                stopped = true;
                return;
            }
            const std::size_t i = next.fetch_add(1);
            if (i >= plan.size())
                return;
            // Workers share the history without a lock of their own here. PlanOf lists each path
            // once, so a worker reads and extends only the save records of its own file.
            FileTakeBack file(history, plan[i], *undo, choices.dryRun);
            std::vector<TakeBackOutcome> outcomes = file.Run();
            const std::lock_guard<std::mutex> lock(mutex);
            done[i] = std::move(outcomes);
            // In the plan's order: every file before it has been started, and reports
            // as soon as it is done.
            while (delivered < plan.size() && done[delivered]) {
                // Called with the mutex held, which keeps reports one at a time; a slow report
                // holds up other workers that have finished a file.
                report(plan[delivered], *done[delivered]);
                done[delivered].reset();
                ++delivered;
            }
        }
    };
    // At least one worker, and no more than there are files: 4 side by side with 2 files gives 2.
    // The inner max keeps the upper bound at 1 for an empty plan, as clamp needs bounds in order.
    const int workers = std::clamp<int>(choices.sideBySide, 1,
                                        static_cast<int>(std::max<std::size_t>(plan.size(), 1)));
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is itself a worker.
    for (int k = 1; k < workers; ++k)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
}

} // namespace cadmira::history
