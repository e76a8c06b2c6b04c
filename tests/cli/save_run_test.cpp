// cadmira-cli saving a library: each file saved as soon as it is measured and reported
// once saved, so a stop of any kind loses only the files in hand and a rerun goes on
// from there; files keep their length when their tag has room; and undo puts back what
// the saves replaced, byte for byte, skipping files changed since.

#include "cli_run.h"
#include "id3v2/tag.h"
#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace cadmira::id3v2 {
namespace {

namespace fs = std::filesystem;
using testing::B;
using testing::Bytes;
using testing::Frame;
using testing::Tag;
using testing::TextFrame;
using testing::operator+;
using testsupport::CliCall;
using testsupport::CliRun;
using testsupport::JsonLines;
using testsupport::readBytes;
using testsupport::RunCli;
using testsupport::writeBytes;

const Bytes& Audio() {
    static const Bytes audio =
        testsupport::encodeMp3(testsupport::clickTrack(120.0, 3.0, 22050, 1));
    return audio;
}

// A tag as common tag writers leave it: text frames and room to spare.
Bytes PaddedTag(const std::string& title) {
    const Bytes frames = TextFrame(3, "TIT2", title) + TextFrame(3, "TPE1", "Artist");
    return Tag(3, frames + Bytes(1024, 0));
}

std::string TagBpm(const fs::path& file) {
    return jobs::ReadRowTag(file.string()).bpm;
}

// A file is whole when it is as it was, or holds a tag with a BPM followed by its
// audio, byte for byte.
::testing::AssertionResult Whole(const fs::path& file, const Bytes& original) {
    const Bytes now = readBytes(file);
    if (now == original)
        return ::testing::AssertionSuccess();
    Tid3v2tag tag;
    if (tag.LoadFromFile(file.string(), 0) >= 0x100)
        return ::testing::AssertionFailure() << file << ": changed and its tag cannot be read";
    std::string bpm;
    tag.GetText("TBPM", bpm);
    if (bpm.empty())
        return ::testing::AssertionFailure() << file << ": no TBPM";
    const Bytes& audio = Audio();
    if (now.size() < audio.size() ||
        !std::equal(audio.begin(), audio.end(),
                    now.end() - static_cast<std::ptrdiff_t>(audio.size())))
        return ::testing::AssertionFailure() << file << ": the audio changed";
    return ::testing::AssertionSuccess();
}

class SaveRun : public ::testing::Test {
protected:
    // `count` files, every other one with a padded tag, the rest with none.
    void MakeLibrary(int count) {
        for (int i = 0; i < count; ++i) {
            const fs::path file = dir / ("song " + std::to_string(1000 + i) + ".mp3");
            const Bytes bytes =
                i % 2 == 0 ? PaddedTag("Song " + std::to_string(i)) + Audio() : Audio();
            writeBytes(file, bytes);
            originals[file] = bytes;
        }
    }

    testsupport::TempDir dir;
    std::map<fs::path, Bytes> originals;
};

// What a stop leaves: `lines` the JSON lines read before it.
void ExpectStoppedRun(const std::vector<nlohmann::json>& lines,
                      const std::map<fs::path, Bytes>& originals) {
    for (const auto& row : lines) {
        // Printed only once saved, so every file reported is saved.
        EXPECT_EQ(row["saved"], 0) << row;
        EXPECT_EQ(TagBpm(row["filepath"].get<std::string>()), row["save_text"]) << row;
    }
    for (const auto& [file, bytes] : originals)
        EXPECT_TRUE(Whole(file, bytes));
}

TEST_F(SaveRun, EachFileIsReportedOnceSavedAndAStopLosesOnlyTheFilesInHand) {
    // Enough files that the pipe, the output buffer and the tasks in hand cannot hold
    // the rest of the run when the stop comes.
    MakeLibrary(96);
    const std::string cli = CADMIRA_CLI, folder = dir.path().string();
    enum class Stop { CtrlC, Kill, ClosedPipe };
    for (const Stop stop : {Stop::CtrlC, Stop::Kill, Stop::ClosedPipe}) {
        SCOPED_TRACE(static_cast<int>(stop));
        for (const auto& [file, bytes] : originals)
            writeBytes(file, bytes);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // A small pipe: the run cannot print far ahead of what is read.
        ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&files, out[0]);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(cli.c_str()),    const_cast<char*>("scan"),
                        const_cast<char*>("--save"),       const_cast<char*>("--jsonl"),
                        const_cast<char*>("--jobs"),       const_cast<char*>("2"),
                        const_cast<char*>(folder.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, cli.c_str(), &files, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        ::close(out[1]);

        // Half the library reported, then the stop.
        std::vector<nlohmann::json> lines;
        std::string pending;
        char buffer[4096];
        while (lines.size() < 24) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0) << "the run ended before half the files were reported";
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines.push_back(nlohmann::json::parse(pending.substr(0, end)));
                pending.erase(0, end + 1);
            }
        }
        if (stop == Stop::ClosedPipe)
            ::close(out[0]);
        else
            ::kill(child, stop == Stop::CtrlC ? SIGINT : SIGKILL);
        // What the run still prints after a Ctrl+C is what it saved before it ended, and
        // nothing of the files it did not reach.
        if (stop == Stop::CtrlC) {
            for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
                pending.append(buffer, static_cast<std::size_t>(n));
            for (const auto& row : JsonLines(pending))
                lines.push_back(row);
        }
        if (stop != Stop::ClosedPipe)
            ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), stop == Stop::CtrlC  ? SIGINT
                                    : stop == Stop::Kill ? SIGKILL
                                                         : SIGPIPE);
        EXPECT_GE(lines.size(), 24u);
        EXPECT_LT(lines.size(), originals.size()) << "the stop came too late to test anything";
        ExpectStoppedRun(lines, originals);

        // A rerun goes on where the first stopped and touches nothing saved.
        std::map<fs::path, Bytes> saved;
        for (const auto& row : lines)
            saved[row["filepath"].get<std::string>()] =
                readBytes(row["filepath"].get<std::string>());
        const CliRun rerun = RunCli({"scan", "--only-missing", "--save", "--jsonl", folder});
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        for (const auto& [file, bytes] : originals) {
            EXPECT_NE(TagBpm(file), "") << file;
            EXPECT_NE(readBytes(file), bytes) << file;
            EXPECT_TRUE(Whole(file, bytes));
        }
        for (const auto& [file, bytes] : saved)
            EXPECT_EQ(readBytes(file), bytes) << file;
    }
}

TEST_F(SaveRun, TagsWithRoomKeepTheFileLengthUnlessAskedToRound) {
    MakeLibrary(2);
    const fs::path tagged = dir / "song 1000.mp3";
    const fs::path bare = dir / "song 1001.mp3";
    CliRun run = RunCli({"scan", "--save", "--json", dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The padded tag took the TBPM in its room; the bare file got a tag of whole blocks.
    EXPECT_EQ(fs::file_size(tagged), originals[tagged].size());
    EXPECT_EQ(fs::file_size(bare) % 4096, 0u);
    EXPECT_TRUE(Whole(tagged, originals[tagged]));

    run = RunCli({"set-bpm", "--round-length", "120", tagged.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(tagged) % 4096, 0u);
    EXPECT_TRUE(Whole(tagged, originals[tagged]));
}

// Undo takes back the newest run: hand-set values (in any text encoding), files that had
// no TBPM or no tag at all, files with two TBPM frames, a tag that grew; every file is
// back byte for byte, and a file changed after the save is skipped with the reason.
TEST_F(SaveRun, UndoPutsBackEveryFileByteForByte) {
    testsupport::TempDir state;
    const std::string env = "XDG_STATE_HOME=" + state.path().string();
    struct Case {
        const char* name;
        Bytes frames;
        std::size_t padding = 512;
    };
    const Bytes utf16 = B({1, 0xFF, 0xFE, '9', 0, '8', 0, '.', 0, '5', 0});
    const Case cases[] = {
        {"hand set.mp3", TextFrame(3, "TBPM", "87.25") + TextFrame(3, "TIT2", "Hand")},
        {"utf16.mp3", Frame(3, "TBPM", utf16) + TextFrame(3, "TIT2", "Wide")},
        {"no frame.mp3", TextFrame(3, "TIT2", "None")},
        {"two frames.mp3", TextFrame(3, "TBPM", "140") + TextFrame(3, "TBPM", "70")},
        {"changed.mp3", TextFrame(3, "TBPM", "100")},
        // The tag grows: a new file takes the old one's place.
        {"no room.mp3", TextFrame(3, "TBPM", "87") + TextFrame(3, "TIT2", "Tight"), 0},
        {"no tag.mp3", {}},
    };
    std::map<std::string, Bytes> before;
    std::vector<std::string> files;
    for (const Case& c : cases) {
        const Bytes bytes =
            c.frames.empty() ? Audio() : Tag(3, c.frames + Bytes(c.padding, 0)) + Audio();
        writeBytes(dir / c.name, bytes);
        before[c.name] = bytes;
        files.push_back((dir / c.name).string());
    }
    std::vector<std::string> args = {"set-bpm", "--json", "128.00"};
    args.insert(args.end(), files.begin(), files.end());
    CliRun run = RunCli(CliCall{args, {}, {env}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(TagBpm(dir / "utf16.mp3"), "128.00");
    // Another program (or the user) sets the BPM of one file afterwards.
    jobs::RowSaveChoices inPlace;
    inPlace.keepFileLength = true;
    ASSERT_EQ(jobs::SaveRowBpm((dir / "changed.mp3").string(), "101", inPlace), 0);
    const Bytes changed = readBytes(dir / "changed.mp3");

    run = RunCli(CliCall{{"undo", "--dry-run", "--json"}, {}, {env}});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(TagBpm(dir / "hand set.mp3"), "128.00"); // a dry run writes nothing
    EXPECT_NE(run.err.find("would undo set-bpm of "), std::string::npos) << run.err;

    run = RunCli(CliCall{{"undo", "--json"}, {}, {env}});
    EXPECT_EQ(run.status, 1) << run.err; // one file skipped
    EXPECT_NE(run.err.find("changed.mp3: not undone: it was changed since that save"),
              std::string::npos)
        << run.err;
    const auto records = nlohmann::json::parse(run.out);
    ASSERT_EQ(records.size(), std::size(cases));
    for (const auto& record : records) {
        const std::string name = fs::path(record["file"].get<std::string>()).filename();
        EXPECT_EQ(record["result"], name == "changed.mp3" ? "skipped" : "restored") << record;
        if (name == "hand set.mp3") {
            EXPECT_EQ(record["bpm"], "87.25");
        }
        if (name == "no tag.mp3" || name == "no frame.mp3") {
            EXPECT_TRUE(record["bpm"].is_null());
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readBytes(dir / c.name),
                  std::string_view(c.name) == "changed.mp3" ? changed : before[c.name]);
    }
    // The run is done with: a second undo finds nothing left to take back.
    run = RunCli(CliCall{{"undo"}, {}, {env}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("nothing to undo"), std::string::npos) << run.err;
    EXPECT_EQ(RunCli(CliCall{{"undo", "--since", "yesterday"}, {}, {env}}).status, 2);
}

} // namespace
} // namespace cadmira::id3v2
