// cadmira-cli undo over the history of runs: the list in every format, runs taken back
// newest first and by name, an undo or a run of saves killed part-way, and a state folder
// with no room left.

#include "cli_run.h"
#include "id3v2/tag.h"
#include "jobs/row_tag.h"
#include "private_state.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cadmira::id3v2 {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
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
        testsupport::encodeMp3(testsupport::clickTrack(120.0, 2.0, 22050, 1));
    return audio;
}

// A file with a padded tag, as common tag writers leave it.
const Bytes& TaggedSong() {
    static const Bytes bytes = Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(300, 0)) + Audio();
    return bytes;
}

std::string TagBpm(const fs::path& file) {
    return jobs::ReadRowTag(file.string()).bpm;
}

class UndoRun : public ::testing::Test {
protected:
    // `count` files named "prefix N.mp3": every other one with a padded tag, the rest
    // with none.
    std::vector<std::string> MakeFiles(const std::string& prefix, int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const fs::path file = dir / (prefix + ' ' + std::to_string(i) + ".mp3");
            const Bytes& bytes = i % 2 == 0 ? TaggedSong() : Audio();
            writeBytes(file, bytes);
            originals[file] = bytes;
            paths.push_back(file.string());
        }
        return paths;
    }
    static CliRun SetBpm(const std::string& bpm, const std::vector<std::string>& files) {
        std::vector<std::string> args = {"set-bpm", bpm};
        args.insert(args.end(), files.begin(), files.end());
        return RunCli(args);
    }
    void ExpectOriginal(const std::vector<std::string>& files) const {
        for (const auto& file : files)
            EXPECT_EQ(readBytes(file), originals.at(file)) << file;
    }

    // Starts cadmira-cli with `args`, reads `lines` lines of its standard output, then
    // kills it; the lines read.
    static std::vector<nlohmann::json> KillAfter(std::vector<std::string> args,
                                                 std::size_t lines) {
        const std::string cli = CADMIRA_CLI;
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&files, out[0]);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), cli);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, cli.c_str(), &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        ::close(out[1]);
        std::vector<nlohmann::json> read;
        std::string pending;
        char buffer[4096];
        while (read.size() < lines) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                read.push_back(nlohmann::json::parse(pending.substr(0, end)));
                pending.erase(0, end + 1);
            }
        }
        ::kill(child, SIGKILL);
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
        return read;
    }

    testing::PrivateStateFolder state;
    testsupport::TempDir dir;
    std::map<std::string, Bytes> originals;
};

TEST_F(UndoRun, TheListShowsEachRunInEveryFormat) {
    const auto older = MakeFiles("older", 2);
    const auto newer = MakeFiles("newer", 3);
    ASSERT_EQ(SetBpm("111.00", older).status, 0);
    ASSERT_EQ(SetBpm("128.00", newer).status, 0);
    ASSERT_EQ(SetBpm("128.00", newer).status, 0); // writes nothing: no run

    CliRun run = RunCli({"undo", "--list", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto runs = nlohmann::json::parse(run.out);
    ASSERT_EQ(runs.size(), 2u) << run.out;
    EXPECT_EQ(runs[0]["action"], "set-bpm");
    EXPECT_EQ(runs[0]["files"], 2);
    EXPECT_EQ(runs[0]["state"], "saved");
    EXPECT_EQ(runs[0]["next"], false);
    EXPECT_EQ(runs[1]["files"], 3);
    EXPECT_EQ(runs[1]["to_undo"], 3);
    EXPECT_EQ(runs[1]["next"], true);
    EXPECT_TRUE(runs[1]["time"].get<std::string>().ends_with("Z"));

    ASSERT_EQ(RunCli({"undo"}).status, 0);
    ExpectOriginal(newer);
    runs = JsonLines(RunCli({"undo", "--list", "--jsonl"}).out);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]["state"], "undone");
    EXPECT_EQ(runs[1]["undone"], 3);
    EXPECT_EQ(runs[0]["next"], true);

    const std::string csv = RunCli({"undo", "--list", "--csv"}).out;
    EXPECT_EQ(csv.substr(0, csv.find('\r')), "run,time,action,files,undone,to_undo,state,next");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
    const std::string text = RunCli({"undo", "--list"}).out;
    EXPECT_NE(text.find("set-bpm\t2 files\tsaved\t<- undo takes this back next"), std::string::npos)
        << text;

    // A run named is taken back whatever its place; a name that is no run is refused.
    EXPECT_EQ(RunCli({"undo", "--run", "nosuchrun"}).status, 2);
    ASSERT_EQ(RunCli({"undo", "--run", runs[0]["run"].get<std::string>()}).status, 0);
    ExpectOriginal(older);
    EXPECT_NE(RunCli({"undo"}).err.find("nothing to undo"), std::string::npos);
}

// An undo killed part-way leaves its run the newest: the next undo finishes it (not the
// run before), and every file ends byte for byte as it was.
TEST_F(UndoRun, AnUndoKilledPartWayIsFinishedByTheNext) {
    const auto older = MakeFiles("older", 10);
    const auto newer = MakeFiles("newer", 60);
    ASSERT_EQ(SetBpm("111.00", older).status, 0);
    ASSERT_EQ(SetBpm("128.00", newer).status, 0);
    const auto read = KillAfter({"undo", "--jsonl"}, 15);
    EXPECT_GE(read.size(), 15u);
    const auto runs = nlohmann::json::parse(RunCli({"undo", "--list", "--json"}).out);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]["state"], "partly undone");
    EXPECT_EQ(runs[1]["next"], true);
    CliRun run = RunCli({"undo", "--jsonl"});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectOriginal(newer);
    for (const auto& file : older)
        EXPECT_EQ(TagBpm(file), "111.00");
    run = RunCli({"undo"});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectOriginal(older);
}

// A run of saves killed part-way: undo takes back what it saved and needs nothing for the
// saves that never reached their files; it does not fail over them.
TEST_F(UndoRun, ARunOfSavesKilledPartWayIsTakenBackWithoutFailing) {
    const auto files = MakeFiles("song", 80);
    std::vector<std::string> args = {"set-bpm", "--jsonl", "128.00"};
    args.insert(args.end(), files.begin(), files.end());
    const auto read = KillAfter(args, 20);
    EXPECT_GE(read.size(), 20u);
    const CliRun run = RunCli({"undo", "--jsonl"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& record : JsonLines(run.out))
        EXPECT_TRUE(record["result"] == "restored" || record["result"] == "nothing_to_do")
            << record;
    ExpectOriginal(files);
}

// A state folder with no room for a save's journal: the save is refused, the message
// names the state folder (not the music file), and nothing is left for undo to fail on.
TEST_F(UndoRun, AFullStateFolderIsNamedAndLeavesNothingToUndo) {
    const fs::path small = dir / "state";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string env = "XDG_STATE_HOME=" + small.string();
    const auto files = MakeFiles("song", 2);
    ASSERT_EQ(RunCli(CliCall{{"set-bpm", "90", files[0]}, {}, {env}}).status, 0);
    {
        // Every block of the state folder's disk taken.
        std::FILE* filler = std::fopen((small / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const Bytes block(4096, 0x55);
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
    }
    const Bytes before = readBytes(files[0]);
    const CliRun run = RunCli(CliCall{{"set-bpm", "128.00", files[0]}, {}, {env}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the state folder, which holds the journals and the history of saves, "
                           "is full"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(small.string() + "/cadmira"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("could not be written (disk full?)"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(files[0]), before);
    fs::remove(small / "filler");
    // The refused save is nothing to undo; the one before is.
    const CliRun undo = RunCli(CliCall{{"undo", "--jsonl"}, {}, {env}});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(JsonLines(undo.out).size(), 1u);
    EXPECT_EQ(readBytes(files[0]), originals[files[0]]);
}

} // namespace
} // namespace cadmira::id3v2
