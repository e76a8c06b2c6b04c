// Taking saves back from the history: every file back byte for byte, runs chosen and
// overlapping saves taken back in the right order, and a file written only when it is
// provably the file the save wrote.

#include "history/history.h"
#include "history/history_file.h"
#include "history/recorded_save.h"
#include "history/take_back.h"
#include "id3v2/tag.h"
#include "private_state.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::history {
namespace {

namespace fs = std::filesystem;
using id3v2::testing::B;
using id3v2::testing::Bytes;
using id3v2::testing::Frame;
using id3v2::testing::Str;
using id3v2::testing::Tag;
using id3v2::testing::TextFrame;
using id3v2::operator+;
using testsupport::readBytes;
using testsupport::writeBytes;

Bytes Audio(std::size_t n, unsigned seed = 1) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(0x40 + ((i + seed) * 2654435761u >> 24) % 150);
    out[0] = 0xFF;
    out[1] = 0xFB;
    return out;
}

class TakeBackTest : public ::testing::Test {
protected:
    std::string File(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        writeBytes(path, bytes);
        return path.string();
    }

    // What the save job does to one file: load, set TBPM, save (keeping the file's
    // length where the tag fits, or rounding it as the window does by default).
    static id3v2::TagResult Save(const std::string& path, std::string_view bpm,
                                 const std::string& run, bool keepLength = true) {
        id3v2::Tid3v2tag tag;
        const id3v2::TagResult loaded = tag.LoadFromFile(path, 0);
        if (!id3v2::Succeeded(loaded) && (loaded & id3v2::kErrorMask) != id3v2::kErrorNoTag)
            return loaded;
        tag.SetText("TBPM", bpm);
        if (keepLength)
            tag.PaddingLimit = 0;
        return SaveKeepingHistory(tag, path, RunName{run, kActionSetBpm});
    }

    static History Read(const std::string& path = {}) {
        std::vector<std::string> parts;
        std::string error;
        EXPECT_TRUE(ReadHistoryText(path, parts, error)) << error;
        return ParseHistory(parts);
    }

    // Takes back a run (the newest open one when none is named); outcomes by file name.
    static std::map<std::string, std::vector<TakeBackOutcome>>
    Undo(std::string run = {}, const std::string& log = {}, int stopAfter = -1) {
        History history = Read(log);
        if (run.empty()) {
            const RunRecord* newest = history.NewestOpenRun();
            if (newest == nullptr)
                return {};
            run = newest->run;
        }
        std::map<std::string, std::vector<TakeBackOutcome>> outcomes;
        TakeBackChoices choices;
        int started = 0;
        choices.sideBySide = 1;
        choices.stop = [&] { return stopAfter >= 0 && started++ >= stopAfter; };
        TakeBack(history, PlanRun(history, run), choices,
                 [&](const FilePlan& file, const std::vector<TakeBackOutcome>& o) {
                     auto& all = outcomes[fs::path(file.path).filename().string()];
                     all.insert(all.end(), o.begin(), o.end());
                 });
        return outcomes;
    }

    static std::string Bpm(const std::string& path) {
        id3v2::Tid3v2tag tag;
        std::string text;
        if (id3v2::Succeeded(tag.LoadFromFile(path, 0)))
            tag.GetText("TBPM", text);
        return text;
    }

    id3v2::testing::PrivateStateFolder state_;
    testsupport::TempDir dir_;
};

// Whatever the tag was like, the save and its undo leave the file as it was, byte for
// byte: no tag at all, tags without padding, padded tags, both versions, a cover
// picture, a TBPM in UTF-16, two TBPM frames, an unsynchronised tag, a tag whose
// padding the window's save rounds, a version 4 tag with a footer.
TEST_F(TakeBackTest, EveryKindOfFileIsBackByteForByte) {
    const Bytes cover = Frame(3, "APIC", B({0}) + Str("image/jpeg") + B({0, 3, 0}) + Audio(60000, 9));
    const Bytes utf16 = Frame(3, "TBPM", B({1, 0xFF, 0xFE, '9', 0, '8', 0}));
    struct Case {
        const char* name;
        Bytes tag;
        bool keepLength = true;
    };
    const Case cases[] = {
        {"no tag.mp3", {}},
        {"no padding.mp3", Tag(3, TextFrame(3, "TIT2", "Song") + TextFrame(3, "TPE1", "Band"))},
        {"padded.mp3", Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(2000, 0))},
        {"padded rounded.mp3", Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(70000, 0)), false},
        {"version 4.mp3", Tag(4, TextFrame(4, "TIT2", "Four") + Bytes(100, 0))},
        {"version 4 footer.mp3", Tag(4, TextFrame(4, "TIT2", "Foot"), 0x10) +
                                     Str("3DI\x04") + B({0, 0x10, 0, 0, 0, 0x10})},
        {"cover.mp3", Tag(3, TextFrame(3, "TIT2", "Art") + cover)},
        {"utf16 bpm.mp3", Tag(3, utf16 + TextFrame(3, "TIT2", "Wide") + Bytes(30, 0))},
        {"two bpm.mp3", Tag(3, TextFrame(3, "TBPM", "140") + TextFrame(3, "TBPM", "70"))},
        {"unsync.mp3", Tag(3, TextFrame(3, "TIT2", "Sync") + Bytes(64, 0), 0x80)},
        {"rounded by the window.mp3", Tag(3, TextFrame(3, "TBPM", "99")), false},
    };
    std::map<std::string, Bytes> originals;
    for (const Case& c : cases) {
        const Bytes bytes = c.tag + Audio(30000, static_cast<unsigned>(originals.size()));
        originals[c.name] = bytes;
        const std::string path = File(c.name, bytes);
        ASSERT_EQ(Save(path, "128.00", "mixed", c.keepLength), id3v2::kResultOk) << c.name;
        ASSERT_EQ(Bpm(path), "128.00") << c.name;
    }
    const auto outcomes = Undo("mixed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(outcomes.at(c.name).size(), 1u);
        EXPECT_EQ(outcomes.at(c.name)[0].status, TakeBackStatus::kRestored)
            << outcomes.at(c.name)[0].reason;
        EXPECT_EQ(readBytes(dir_ / c.name), originals[c.name]);
    }
    // Nothing is left to take back, and a second undo finds nothing.
    EXPECT_EQ(Read().NewestOpenRun(), nullptr);
}

// Runs are taken back newest first, one run per undo; a save that wrote nothing (the
// same value again) is no run at all.
TEST_F(TakeBackTest, UndoTakesBackTheNewestRunThatChangedFiles) {
    const Bytes original = Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(500, 0)) + Audio(8000);
    const std::string song = File("song.mp3", original);
    ASSERT_EQ(Save(song, "99", "first"), id3v2::kResultOk);
    const Bytes at99 = readBytes(song);
    ASSERT_EQ(Save(song, "128.00", "second"), id3v2::kResultOk);
    ASSERT_EQ(Save(song, "128.00", "same again"), id3v2::kResultOk);
    History history = Read();
    ASSERT_EQ(history.runs.size(), 2u);
    ASSERT_NE(history.NewestOpenRun(), nullptr);
    EXPECT_EQ(history.NewestOpenRun()->run, "second");

    Undo();
    EXPECT_EQ(readBytes(song), at99);
    Undo();
    EXPECT_EQ(readBytes(song), original);
    EXPECT_TRUE(Undo().empty());
}

// A run stopped part-way stays the newest until it is finished; the next undo takes
// back the rest of it, never the run before.
TEST_F(TakeBackTest, ARunTakenBackPartWayStaysTheNewest) {
    std::vector<std::string> older;
    std::vector<std::string> newer;
    std::map<std::string, Bytes> originals;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "song " + std::to_string(i) + ".mp3";
        originals[name] = Tag(3, TextFrame(3, "TIT2", name) + Bytes(200, 0)) + Audio(4000, i);
        (i < 2 ? older : newer).push_back(File(name, originals[name]));
    }
    for (const auto& path : older)
        ASSERT_EQ(Save(path, "111.00", "older"), id3v2::kResultOk);
    for (const auto& path : newer)
        ASSERT_EQ(Save(path, "128.00", "newer"), id3v2::kResultOk);
    EXPECT_EQ(Undo({}, {}, 2).size(), 2u); // stopped after two files
    ASSERT_NE(Read().NewestOpenRun(), nullptr);
    EXPECT_EQ(Read().NewestOpenRun()->run, "newer");
    EXPECT_EQ(Undo().size(), 2u);
    for (const auto& path : newer)
        EXPECT_EQ(readBytes(path), originals[fs::path(path).filename()]);
    for (const auto& path : older)
        EXPECT_EQ(Bpm(path), "111.00");
    Undo();
    for (const auto& path : older)
        EXPECT_EQ(readBytes(path), originals[fs::path(path).filename()]);
}

// Two runs that saved the same file: whichever order the saves came in, the file's
// saves are taken back newest first, and it ends as it was before both.
TEST_F(TakeBackTest, OverlappingRunsAreTakenBackFileByFileNewestSaveFirst) {
    const Bytes original = Tag(3, TextFrame(3, "TIT2", "Shared") + Bytes(300, 0)) + Audio(6000);
    for (const bool laterSaveIsTheOlderRuns : {false, true}) {
        SCOPED_TRACE(laterSaveIsTheOlderRuns);
        const std::string song = File("shared.mp3", original);
        const std::string other = File("other.mp3", original);
        const std::string a = laterSaveIsTheOlderRuns ? "a2" : "a1";
        const std::string b = laterSaveIsTheOlderRuns ? "b2" : "b1";
        // Run a begins (its first save), then run b saves the shared file while a is
        // still saving.
        ASSERT_EQ(Save(other, "100", a), id3v2::kResultOk);
        if (!laterSaveIsTheOlderRuns) {
            ASSERT_EQ(Save(song, "100", a), id3v2::kResultOk);
        }
        ASSERT_EQ(Save(song, "200.00", b), id3v2::kResultOk);
        if (laterSaveIsTheOlderRuns) {
            ASSERT_EQ(Save(song, "100", a), id3v2::kResultOk);
        }
        // b began last: it is the newest.
        ASSERT_EQ(Read().NewestOpenRun()->run, b);
        Undo();
        Undo();
        EXPECT_TRUE(Undo().empty());
        EXPECT_EQ(readBytes(song), original);
        EXPECT_EQ(readBytes(other), original);
    }
}

// A file replaced after the save (rm + cp of another file holding the same BPM, which
// ext4 may give the same inode), or changed by another program, is never written; it is
// left for good, with the reason, and does not keep the run open.
TEST_F(TakeBackTest, AFileThatIsNoLongerWhatTheSaveWroteIsLeftAsItIs) {
    const Bytes original = Tag(3, TextFrame(3, "TIT2", "Mine") + Bytes(300, 0)) + Audio(6000);
    const std::string replaced = File("replaced.mp3", original);
    const std::string copied = File("copied back.mp3", original);
    const std::string changed = File("changed.mp3", original);
    const std::string kept = File("kept.mp3", original);
    for (const auto& path : {replaced, copied, changed, kept})
        ASSERT_EQ(Save(path, "128.00", "run"), id3v2::kResultOk);
    // Another track with the same BPM takes one file's name.
    const std::string stranger = File("stranger.mp3", Tag(3, TextFrame(3, "TIT2", "Other") +
                                                                 Bytes(300, 0)) +
                                                          Audio(6000, 5));
    ASSERT_EQ(Save(stranger, "128.00", "elsewhere"), id3v2::kResultOk);
    fs::remove(replaced);
    fs::copy_file(stranger, replaced);
    // The saved file's own bytes, copied away and back: the same bytes, another file.
    const Bytes savedBytes = readBytes(copied);
    ::usleep(20000);
    fs::remove(copied);
    writeBytes(copied, savedBytes);
    // Another program sets the tag (the tag library's own save, which keeps no history).
    {
        id3v2::Tid3v2tag tag;
        ASSERT_EQ(tag.LoadFromFile(changed, 0), 0);
        tag.SetText("TBPM", "90");
        tag.PaddingLimit = 0;
        ASSERT_EQ(tag.SaveToFile(changed, 255, 255, -1), 0);
    }
    const std::map<std::string, Bytes> before = {{"replaced.mp3", readBytes(replaced)},
                                                 {"copied back.mp3", readBytes(copied)},
                                                 {"changed.mp3", readBytes(changed)}};
    const auto outcomes = Undo("run");
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(outcomes.at(name).size(), 1u);
        EXPECT_EQ(outcomes.at(name)[0].status, TakeBackStatus::kSkipped);
        EXPECT_TRUE(outcomes.at(name)[0].lasting);
        EXPECT_EQ(readBytes(dir_ / name), bytes);
    }
    EXPECT_NE(outcomes.at("replaced.mp3")[0].reason.find("another file has its name"),
              std::string::npos);
    EXPECT_EQ(outcomes.at("kept.mp3")[0].status, TakeBackStatus::kRestored);
    EXPECT_EQ(readBytes(kept), original);
    // The run is finished as far as it can be: the next undo takes the one before.
    ASSERT_NE(Read().NewestOpenRun(), nullptr);
    EXPECT_NE(Read().NewestOpenRun()->run, "run");
}

// An undo cut short after it kept what it would write: whether its write reached the
// file or not, the next undo finishes the run, and every file ends as it was. (The lines
// an undo writes after a file are dropped from the history, as a kill would.)
TEST_F(TakeBackTest, AnUndoCutShortIsFinishedByTheNext) {
    const Bytes tagged = Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(300, 0)) + Audio(6000);
    const Bytes bare = Audio(6000, 3);
    for (const bool writeLanded : {true, false}) {
        SCOPED_TRACE(writeLanded);
        const std::string run = writeLanded ? "landed" : "not-landed";
        const std::string a = File("tagged.mp3", tagged);
        const std::string b = File("bare.mp3", bare);
        ASSERT_EQ(Save(a, "128.00", run), id3v2::kResultOk);
        ASSERT_EQ(Save(b, "128.00", run), id3v2::kResultOk);
        const Bytes savedA = readBytes(a);
        const Bytes savedB = readBytes(b);
        const fs::path log = state_.Journals().parent_path() / "history.jsonl";
        const auto before = fs::file_size(log);
        for (const auto& [name, o] : Undo(run))
            ASSERT_EQ(o[0].status, TakeBackStatus::kRestored) << name << ": " << o[0].reason;
        // Keep only the undo's lines that come before its writes.
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string kept = text.substr(0, before);
        for (std::size_t start = before; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start + 1);
            start = end + 1;
            if (line.find("\"ok\"") == std::string::npos)
                kept += line;
        }
        std::ofstream(log, std::ios::trunc) << kept;
        if (!writeLanded) {
            // The same files, as the save left them (written in place: the same inode).
            std::fstream(a, std::ios::in | std::ios::out | std::ios::binary)
                .write(reinterpret_cast<const char*>(savedA.data()),
                       static_cast<std::streamsize>(savedA.size()));
            fs::remove(b);
            writeBytes(b, savedB);
        }
        ASSERT_NE(Read().NewestOpenRun(), nullptr);
        const auto outcomes = Undo();
        for (const char* name : {"tagged.mp3", "bare.mp3"}) {
            ASSERT_EQ(outcomes.at(name).size(), 1u) << name;
            const TakeBackStatus status = outcomes.at(name)[0].status;
            EXPECT_EQ(status, writeLanded ? TakeBackStatus::kNothingToDo
                                          : TakeBackStatus::kRestored)
                << name << ": " << outcomes.at(name)[0].reason;
        }
        EXPECT_EQ(readBytes(a), tagged);
        EXPECT_EQ(readBytes(b), bare);
        EXPECT_EQ(Read().NewestOpenRun(), nullptr);
    }
}

// A history named by the user is read as any file, and none of its entries is taken on
// trust: an entry whose old tag holds a TBPM of 64 KiB is no save of ours.
TEST_F(TakeBackTest, AForgedHistoryEntryIsNotTrusted) {
    const Bytes original = Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(100, 0)) + Audio(5000);
    const std::string song = File("song.mp3", original);
    ASSERT_EQ(Save(song, "128.00", "real"), id3v2::kResultOk);
    const Bytes saved = readBytes(song);
    // The real entry, its delta replaced by one that builds a tag with a huge TBPM.
    std::vector<std::string> parts;
    std::string error;
    ASSERT_TRUE(ReadHistoryText({}, parts, error));
    std::string text;
    for (std::size_t start = 0; start < parts[0].size();) {
        const std::size_t end = parts[0].find('\n', start);
        std::string line = parts[0].substr(start, end - start);
        start = end + 1;
        auto decoded = DecodeHistoryLine(line);
        ASSERT_TRUE(decoded);
        if (auto* s = std::get_if<SaveLine>(&*decoded)) {
            const Bytes bigOld = Tag(3, TextFrame(3, "TIT2", "Song") +
                                            Frame(3, "TBPM", B({0}) + Bytes(65536, '1')));
            // A delta that inserts the whole forged tag.
            Bytes delta;
            auto number = [&](std::uint64_t v) {
                while (v >= 0x80) {
                    delta.push_back(static_cast<std::uint8_t>(v | 0x80));
                    v >>= 7;
                }
                delta.push_back(static_cast<std::uint8_t>(v));
            };
            number(bigOld.size());
            delta.push_back(1);
            number(bigOld.size());
            delta.insert(delta.end(), bigOld.begin(), bigOld.end());
            s->delta = delta;
        }
        text += EncodeHistoryLine(*decoded);
    }
    const std::string forged = (dir_ / "forged.jsonl").string();
    std::ofstream(forged) << text;
    const auto outcomes = Undo("real", forged);
    ASSERT_EQ(outcomes.at("song.mp3").size(), 1u);
    EXPECT_EQ(outcomes.at("song.mp3")[0].status, TakeBackStatus::kSkipped);
    EXPECT_NE(outcomes.at("song.mp3")[0].reason.find("cannot be trusted"), std::string::npos)
        << outcomes.at("song.mp3")[0].reason;
    EXPECT_EQ(readBytes(song), saved);
}

// Saves refused before the file is touched leave no save to take back; a killed run's
// last save, which never reached its file, needs nothing and fails nothing.
TEST_F(TakeBackTest, RefusedSavesLeaveNothingToUndo) {
    const Bytes original = Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(100, 0)) + Audio(5000);
    const std::string readOnly = File("read only.mp3", original);
    ::chmod(readOnly.c_str(), 0444);
    const std::string huge = (dir_ / "huge.mp3").string();
    {
        std::ofstream out(huge, std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }
    fs::resize_file(huge, 4ull << 30); // sparse: 4 GiB of nothing on the disk
    const std::string hidden = File(".hidden.mp3", original);
    EXPECT_EQ(Save(readOnly, "128.00", "refused"), id3v2::kErrorFileAttributes);
    EXPECT_EQ(Save(huge, "128.00", "refused"), id3v2::kErrorTooLarge);
    EXPECT_EQ(Save(hidden, "128.00", "refused"), id3v2::kErrorFileAttributes);
    EXPECT_EQ(Read().FindRun("refused"), nullptr);
    EXPECT_TRUE(Undo().empty());
    EXPECT_EQ(readBytes(readOnly), original);
    fs::remove(huge);
}

} // namespace
} // namespace cadmira::history
