// A save killed at any instant leaves the old file or the new one, byte for
// byte, once the file is next opened, and nothing of its own beside it. Each
// save runs in a child process that kills itself (SIGKILL) just before one of
// its steps, or in the middle of a write: the first half of the bytes written,
// as a kill during a long write leaves it. The parent then loads the file, as
// the next open of it would.

#include "id3v2/tag.h"
#include "private_state.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cadmira::id3v2 {
namespace {

using testing::Bytes;
using testing::Tag;
using testing::TextFrame;
using testing::operator+;
using testsupport::readBytes;
using testsupport::writeBytes;
namespace fs = std::filesystem;

Bytes Audio(std::size_t n) {
    return testing::StandInAudio(n);
}

// The child's plan: stop at this step, torn or not.
int stopAt = -1;
bool tornWrite = false;
int stepsSeen = 0;

void StopHere(FileStep step, int fd, std::int64_t position, std::span<const std::uint8_t> bytes,
              std::int64_t) {
    if (stepsSeen++ != stopAt)
        return;
    if (tornWrite && step == FileStep::kWrite && bytes.size() > 1)
        (void)::pwrite(fd, bytes.data(), bytes.size() / 2, position);
    ::raise(SIGKILL);
}

void CountSteps(FileStep, int, std::int64_t, std::span<const std::uint8_t>, std::int64_t) {
    ++stepsSeen;
}

using Edit = std::function<void(Tid3v2tag&)>;

TagResult LoadEditSave(const std::string& path, const Edit& edit) {
    Tid3v2tag tag;
    tag.LoadFromFile(path, 0);
    edit(tag);
    return tag.SaveToFile(path, 255, 255, -1);
}

// Runs the save in a child that stops at the given step; true when it was killed.
bool KilledSave(const std::string& path, const Edit& edit, int step, bool torn) {
    const pid_t child = ::fork();
    if (child == 0) {
        stopAt = step;
        tornWrite = torn;
        stepsSeen = 0;
        SetFileStepHook(&StopHere);
        const TagResult result = LoadEditSave(path, edit);
        ::_exit(Succeeded(result) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> OwnFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".cadmira-"))
            names.push_back(entry.path().filename().string());
    return names;
}

struct Scenario {
    const char* name;
    Bytes original;
    Edit edit;
    bool hardLink = false; // a second name for the file: it must stay the same file
};

TEST(CrashDuringSave, EveryInstantLeavesTheOldFileOrTheNewOne) {
    const Bytes audio = Audio(300'000);
    const Bytes small =
        Tag(3, TextFrame(3, "TBPM", "100") + TextFrame(3, "TIT2", "title") + Bytes(64, 0));
    const Bytes padded = Tag(3, TextFrame(3, "TBPM", "100") + Bytes(4000, 0));
    const Scenario scenarios[] = {
        // The tag outgrows its space: everything behind it moves.
        {"growing", small + audio, [](Tid3v2tag& t) { t.SetText("TIT3", std::string(9000, 'g')); }},
        // The tag loses a large frame: everything behind it moves back.
        {"shrinking",
         Tag(3, TextFrame(3, "TIT3", std::string(20'000, 's')) + TextFrame(3, "TBPM", "100")) +
             audio,
         [](Tid3v2tag& t) { t.SetText("TIT3", ""); }},
        // The new tag fits the old space: only the tag is rewritten.
        {"fitting", padded + audio, [](Tid3v2tag& t) { t.SetText("TBPM", "128.5"); }},
        // Growing a file with two names: rewritten in place through a journal.
        {"growing, hard-linked", small + audio,
         [](Tid3v2tag& t) { t.SetText("TIT3", std::string(9000, 'g')); }, true},
    };
    testsupport::TempDir dir;
    testing::PrivateStateFolder state;
    const std::string path = (dir / "song.mp3").string();
    const std::string other = (dir / "other name.mp3").string();
    int kills = 0;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Each trial starts from a clean folder; what a kill leaves beside the
        // file is the subject of the last part.
        auto reset = [&] {
            for (const std::string& name : OwnFiles(dir.path()))
                fs::remove(dir / name);
            fs::remove(path);
            fs::remove(other);
            writeBytes(path, s.original);
            if (s.hardLink)
                fs::create_hard_link(path, other);
        };
        reset();
        stepsSeen = 0;
        SetFileStepHook(&CountSteps);
        ASSERT_TRUE(Succeeded(LoadEditSave(path, s.edit)));
        SetFileStepHook(nullptr);
        const int steps = stepsSeen;
        const Bytes saved = readBytes(path);
        ASSERT_NE(saved, s.original);
        ASSERT_GE(steps, 3);

        for (int step = 0; step < steps; ++step) {
            for (const bool torn : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "step " << step << (torn ? " torn" : ""));
                reset();
                ASSERT_TRUE(KilledSave(path, s.edit, step, torn));
                ++kills;
                // The next open of the file.
                Tid3v2tag next;
                next.LoadFromFile(path, 0);
                const Bytes after = readBytes(path);
                EXPECT_TRUE(after == s.original || after == saved)
                    << "a mix of old and new: " << after.size() << " bytes";
                if (s.hardLink) {
                    EXPECT_EQ(readBytes(other), after);
                    EXPECT_EQ(fs::hard_link_count(path), 2u);
                }
                EXPECT_TRUE(OwnFiles(dir.path()).empty());
                EXPECT_TRUE(state.Names(".journal").empty());
                EXPECT_TRUE(state.Names(".kept").empty());
            }
        }
    }
    EXPECT_GE(kills, 40);
    RecordProperty("kills", kills);

    // What a killed save left beside the file is its own: a save of another file
    // in the folder leaves it, the next open of its file removes it.
    const fs::path later = dir / "later";
    fs::create_directory(later);
    writeBytes(later / "song.mp3", scenarios[0].original);
    ASSERT_TRUE(KilledSave((later / "song.mp3").string(), scenarios[0].edit, 2, false));
    EXPECT_EQ(OwnFiles(later).size(), 1u);
    writeBytes(later / "other.mp3", scenarios[2].original);
    EXPECT_FALSE(KilledSave((later / "other.mp3").string(), scenarios[2].edit, -1, false));
    EXPECT_EQ(OwnFiles(later).size(), 1u);
    Tid3v2tag next;
    next.LoadFromFile((later / "song.mp3").string(), 0);
    EXPECT_TRUE(OwnFiles(later).empty());
    EXPECT_EQ(readBytes(later / "song.mp3"), scenarios[0].original);
}

} // namespace
} // namespace cadmira::id3v2
