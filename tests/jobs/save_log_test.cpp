// The undo log: what a save replaced reaches the log before the file changes, the log
// is the user's own, bounded, and read back as it was written.

#include "id3v2/tag_file.h"
#include "jobs/row_tag.h"
#include "jobs/save_log.h"
#include "private_state.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace cadmira;
using namespace cadmira::jobs;
namespace fs = std::filesystem;

std::vector<std::uint8_t> Mp3() {
    static const auto audio =
        testsupport::encodeMp3(testsupport::clickTrack(120.0, 2.0, 44100, 1), {});
    return audio;
}

class SaveLog : public ::testing::Test {
protected:
    fs::path Log() const { return state.Journals().parent_path() / "saves.jsonl"; }
    std::string Song(const char* name) {
        testsupport::writeBytes(dir / name, Mp3());
        return (dir / name).string();
    }
    std::vector<SaveLogEntry> Entries() const { return ReadSaveLog({}, nullptr); }

    id3v2::testing::PrivateStateFolder state;
    testsupport::TempDir dir;
};

// The step hook runs before each change a save makes; at the first, it reads the log.
std::optional<std::vector<SaveLogEntry>> gLogAtFirstStep;
void RecordLogAtFirstStep(id3v2::FileStep, int, std::int64_t, std::span<const std::uint8_t>,
                          std::int64_t) {
    if (!gLogAtFirstStep)
        gLogAtFirstStep = ReadSaveLog({}, nullptr);
}

TEST_F(SaveLog, EachSaveIsLoggedBeforeTheFileChanges) {
    const std::string path = Song("a.mp3");
    ASSERT_EQ(SaveRowBpm(path, "97"), 0);
    gLogAtFirstStep.reset();
    id3v2::SetFileStepHook(&RecordLogAtFirstStep);
    RowSaveChoices choices;
    choices.run = "run-2";
    choices.keepFileLength = true;
    const auto result = SaveRowBpm(path, "128.00", choices);
    id3v2::SetFileStepHook(nullptr);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(gLogAtFirstStep);
    ASSERT_EQ(gLogAtFirstStep->size(), 2u);
    EXPECT_EQ(gLogAtFirstStep->back().after, "128.00");

    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].before.has_value()); // the file had no tag
    EXPECT_EQ(entries[0].after, "97");
    EXPECT_EQ(entries[1].run, "run-2");
    EXPECT_EQ(entries[1].before, "97");
    EXPECT_EQ(entries[1].beforeData, (std::vector<std::uint8_t>{0, '9', '7'}));
    EXPECT_EQ(entries[1].after, "128.00");
    EXPECT_EQ(entries[1].path, fs::canonical(path).string());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(entries[1].inode, st.st_ino);
    // The first save gave the file a tag by writing a new file in its place: its entry
    // names the new file, as the line that followed the save says.
    EXPECT_EQ(entries[0].inode, st.st_ino);
    EXPECT_EQ(entries[1].device, st.st_dev);

    // Private: the folder 0700, the log 0600.
    ASSERT_EQ(::stat(Log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(Log().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SaveLog, LinesRoundTripWhateverTheNameAndText) {
    SaveLogEntry e;
    e.timeMs = 1'797'000'000'123;
    e.run = "r";
    e.undoes = "u";
    e.path = std::string("/music/caf\xE9 \x01/\xC3\xA9t\xC3\xA9.mp3"); // not UTF-8, then UTF-8
    e.device = 2049;
    e.fileSystem = 1ull << 60;
    e.inode = 123456789;
    e.before = std::string("1\xB0 \x00x", 5);
    e.beforeData = {1, 0xFF, 0xFE, '1', 0};
    e.after = std::nullopt;
    const std::string line = EncodeSaveLogLine(e);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("\"time\":\"2026-12-11T"), std::string::npos) << line;
    const auto back = DecodeSaveLogLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timeMs, e.timeMs);
    EXPECT_EQ(back->undoes, "u");
    EXPECT_EQ(back->path, e.path);
    EXPECT_EQ(back->fileSystem, e.fileSystem);
    EXPECT_EQ(back->before, e.before);
    EXPECT_EQ(back->beforeData, e.beforeData);
    EXPECT_FALSE(back->after.has_value());
    for (const char* bad : {"", "{}", "not json", "{\"time\":\"yesterday\"}",
                            R"({"time":"2026-01-01T00:00:00.000Z","run":"r","path":"relative",)"
                            R"("device":1,"file_system":1,"inode":1,"before":null,"after":null})"})
        EXPECT_FALSE(DecodeSaveLogLine(bad)) << bad;
}

TEST_F(SaveLog, ALogThatIsNotTheUsersOwnFileStopsTheSave) {
    const std::string path = Song("a.mp3");
    const auto before = testsupport::readBytes(path);
    fs::create_directories(Log().parent_path());
    const fs::path elsewhere = dir / "elsewhere.txt";
    testsupport::writeBytes(elsewhere, {'k', 'e', 'e', 'p'});
    fs::create_symlink(elsewhere, Log());
    EXPECT_EQ(SaveRowBpm(path, "120"), id3v2::kErrorSaveLog);
    EXPECT_EQ(testsupport::readBytes(path), before);
    EXPECT_EQ(testsupport::readBytes(elsewhere), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    std::string why;
    EXPECT_TRUE(ReadSaveLog({}, &why).empty());
    EXPECT_FALSE(why.empty());

    // A log with a second name (a hard link planted as the log) is refused too.
    fs::remove(Log());
    fs::create_hard_link(elsewhere, Log());
    EXPECT_EQ(SaveRowBpm(path, "120"), id3v2::kErrorSaveLog);
    EXPECT_EQ(testsupport::readBytes(path), before);
}

TEST_F(SaveLog, AFullLogIsRenamedAndANewOneBegun) {
    const std::string path = Song("a.mp3");
    ASSERT_EQ(SaveRowBpm(path, "100"), 0);
    // Fill it to the limit with lines of nothing.
    fs::resize_file(Log(), static_cast<std::uintmax_t>(kSaveLogLimit));
    ASSERT_EQ(SaveRowBpm(path, "101"), 0);
    ASSERT_EQ(SaveRowBpm(path, "102"), 0);
    const fs::path older = Log().parent_path() / "saves.1.jsonl";
    EXPECT_EQ(fs::file_size(older), static_cast<std::uintmax_t>(kSaveLogLimit));
    EXPECT_LT(fs::file_size(Log()), 4096u);
    // Both parts are read, the older one first.
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].after, "100");
    EXPECT_EQ(entries[2].after, "102");
}

// A crash in the middle of an append leaves half a line; the next save's line
// starts on a line of its own and is read back.
TEST_F(SaveLog, ALineCutShortCostsOnlyItself) {
    const std::string path = Song("a.mp3");
    ASSERT_EQ(SaveRowBpm(path, "100"), 0);
    std::ofstream(Log(), std::ios::app) << R"({"time":"2026-12-18T04:00:00.000Z","run":"cut)";
    ASSERT_EQ(SaveRowBpm(path, "101"), 0);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].before, "100");
    EXPECT_EQ(entries[1].after, "101");
}

TEST(SaveLogTimes, UserTimesAreReadInTheirZone) {
    EXPECT_EQ(ParseUserTime("2026-12-18T04:35:12.123Z"), 1'797'568'512'123);
    EXPECT_EQ(ParseUserTime("2026-12-18T05:35:12.123+01:00"), 1'797'568'512'123);
    EXPECT_EQ(ParseUserTime("1970-01-02T00:00Z"), 86'400'000);
    EXPECT_TRUE(ParseUserTime("2026-12-18"));
    EXPECT_TRUE(ParseUserTime("2026-12-18 04:35"));
    for (const char* bad : {"", "yesterday", "2026-13-01", "2026-12-18T4:35", "2026-12-18Tx"})
        EXPECT_FALSE(ParseUserTime(bad)) << bad;
    EXPECT_EQ(UtcTimeText(1'797'568'512'123), "2026-12-18T04:35:12.123Z");
}

} // namespace
