// The history of saves on disk: a save's line reaches it before the file changes, it is
// the user's own, bounded, and a crash part-way through a line costs only that line.

#include "history/history.h"
#include "history/history_file.h"
#include "history/recorded_save.h"
#include "id3v2/tag.h"
#include "id3v2/tag_file.h"
#include "private_state.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace cadmira::history {
namespace {

namespace fs = std::filesystem;
using id3v2::testing::Bytes;
using id3v2::testing::Tag;
using id3v2::testing::TextFrame;
using id3v2::operator+;
using testsupport::readBytes;
using testsupport::writeBytes;

// A tagged song with room in its tag.
const Bytes& SongBytes() {
    static const Bytes bytes = Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(100, 0)) + Bytes(3000, 0x55);
    return bytes;
}

class HistoryFile : public ::testing::Test {
protected:
    fs::path Log() const { return state_.Journals().parent_path() / "history.jsonl"; }
    std::string Song(const std::string& name) {
        const fs::path path = dir_ / name;
        writeBytes(path, SongBytes());
        return path.string();
    }
    static id3v2::TagResult Save(const std::string& path, std::string_view bpm,
                                 const std::string& run = "run") {
        id3v2::Tid3v2tag tag;
        EXPECT_EQ(tag.LoadFromFile(path, 0), 0);
        tag.SetText("TBPM", bpm);
        tag.PaddingLimit = 0;
        return SaveKeepingHistory(tag, path, RunName{run, kActionSetBpm});
    }
    static History Read() {
        std::vector<std::string> parts;
        std::string error;
        EXPECT_TRUE(ReadHistoryText({}, parts, error)) << error;
        return ParseHistory(parts);
    }

    id3v2::testing::PrivateStateFolder state_;
    testsupport::TempDir dir_;
};

// The step hook runs before each change a save makes; at the first, it reads the history.
std::optional<History> gHistoryAtFirstStep;
void RecordHistoryAtFirstStep(id3v2::FileStep, int, std::int64_t, std::span<const std::uint8_t>,
                              std::int64_t) {
    if (!gHistoryAtFirstStep) {
        std::vector<std::string> parts;
        std::string error;
        (void)ReadHistoryText({}, parts, error);
        gHistoryAtFirstStep = ParseHistory(parts);
    }
}

TEST_F(HistoryFile, EachSaveIsKeptBeforeTheFileChangesInAPrivateFile) {
    const std::string path = Song("a.mp3");
    gHistoryAtFirstStep.reset();
    id3v2::SetFileStepHook(&RecordHistoryAtFirstStep);
    const auto result = Save(path, "128.00");
    id3v2::SetFileStepHook(nullptr);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(gHistoryAtFirstStep);
    ASSERT_EQ(gHistoryAtFirstStep->saves.size(), 1u);
    EXPECT_EQ(gHistoryAtFirstStep->saves[0].outcome, Outcome::kUnknown);

    const History history = Read();
    ASSERT_EQ(history.saves.size(), 1u);
    EXPECT_EQ(history.saves[0].path, fs::canonical(path).string());
    EXPECT_EQ(history.saves[0].outcome, Outcome::kChanged);
    ASSERT_EQ(history.runs.size(), 1u);
    EXPECT_EQ(history.runs[0].action, kActionSetBpm);
    EXPECT_EQ(history.damagedLines, 0);

    struct stat st {};
    ASSERT_EQ(::stat(Log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(Log().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(HistoryFile, AHistoryThatIsNotTheUsersOwnFileStopsTheSave) {
    const std::string path = Song("a.mp3");
    const auto before = readBytes(path);
    fs::create_directories(Log().parent_path());
    const fs::path elsewhere = dir_ / "elsewhere.txt";
    writeBytes(elsewhere, {'k', 'e', 'e', 'p'});
    fs::create_symlink(elsewhere, Log());
    EXPECT_EQ(Save(path, "120"), id3v2::kErrorSaveLog);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(readBytes(elsewhere), (Bytes{'k', 'e', 'e', 'p'}));
    std::vector<std::string> parts;
    std::string why;
    EXPECT_FALSE(ReadHistoryText({}, parts, why));
    EXPECT_NE(why.find("not this user's own"), std::string::npos) << why;

    // A history with a second name (a hard link planted as the history) is refused too.
    fs::remove(Log());
    fs::create_hard_link(elsewhere, Log());
    EXPECT_EQ(Save(path, "120"), id3v2::kErrorSaveLog);
    EXPECT_EQ(readBytes(path), before);
}

// A full part is renamed and a new one begun; lines in the new part still find the
// run and folder they refer to, because those are written again there.
TEST_F(HistoryFile, AFullPartIsRenamedAndTheNewOneStandsOnItsOwn) {
    const std::string a = Song("a.mp3");
    const std::string b = Song("b.mp3");
    ASSERT_EQ(Save(a, "100"), 0);
    fs::resize_file(Log(), static_cast<std::uintmax_t>(kHistoryPartLimit));
    ASSERT_EQ(Save(b, "101"), 0);
    const fs::path older = Log().parent_path() / "history.1.jsonl";
    EXPECT_EQ(fs::file_size(older), static_cast<std::uintmax_t>(kHistoryPartLimit));
    EXPECT_LT(fs::file_size(Log()), 4096u);
    fs::remove(older); // the next rotation would drop it
    const History history = Read();
    ASSERT_EQ(history.saves.size(), 1u);
    EXPECT_EQ(history.saves[0].path, fs::canonical(b).string());
    EXPECT_EQ(history.runs.size(), 1u);
}

// A crash in the middle of an append leaves half a line; the next line starts on a line
// of its own and is read back.
TEST_F(HistoryFile, ALineCutShortCostsOnlyItself) {
    const std::string path = Song("a.mp3");
    ASSERT_EQ(Save(path, "100"), 0);
    std::ofstream(Log(), std::ios::app) << R"({"r":"run","n":7,"d":1,"f":"cut)";
    ASSERT_EQ(Save(path, "101", "later"), 0);
    const History history = Read();
    ASSERT_EQ(history.saves.size(), 2u);
    EXPECT_EQ(history.saves[1].run, "later");
    EXPECT_EQ(history.damagedLines, 1);
}

} // namespace
} // namespace cadmira::history
