// cadmira-cli detect and scan: the JSON contract, the exit status and the errors.

#include "cli_run.h"
#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QString>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace cadmira;

using testsupport::CliCall;
using testsupport::CliRun;
using testsupport::JsonLines;
using testsupport::RunCli;

// Used for traces and failure messages alone: arguments are joined by single spaces without
// quoting, so a path such as "beat 120.mp3" reads like two arguments. The separator is chosen by
// whether text is still empty, which keeps a leading space off the result.
std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

// Every test starts with the same folder: one song that measures as 120 BPM and one three-byte
// file that holds no audio. In listings "beat 120.mp3" comes before "noise.mp3", and the row
// indexes in the tests rest on that order. A run that measures the whole folder ends with status 1
// because of noise.mp3, so a test that wants status 0 must remove that file, skip measuring or
// work in a subfolder.
class CliCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const auto audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 12.0));
        testsupport::writeBytes(dir / "beat 120.mp3", audio);
        testsupport::writeBytes(dir / "noise.mp3", {'x', 'y', 'z'});
    }
    // An empty name gives the test folder itself, which is how the scan tests name their target.
    std::string path(const char* name) const { return (dir / name).string(); }
    // Reads the file anew on each call, so a copy taken before a command can be compared with what
    // is on disk after it.
    std::vector<std::uint8_t> bytes(const std::string& name) const {
        return testsupport::readBytes(dir / name);
    }

    // GoogleTest builds a new fixture object for each test, so files and tags written by one test
    // are not seen by the next.
    testsupport::TempDir dir;
};

TEST_F(CliCommands, ScanListsMeasuresAndSaves) {
    // With --no-detect the audio is not measured, so noise.mp3 causes no failure here and the
    // status is 0.
    CliRun listed = RunCli({"scan", "--json", "--no-detect", path("")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    auto rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["filename"], "beat 120.mp3");
    // An empty bpm means the file was not measured. That differs from "0", which the second half
    // of this test expects for a file whose measurement failed.
    EXPECT_EQ(rows[0]["bpm"], "");
    EXPECT_EQ(rows[0]["filepath"], (dir / "beat 120.mp3").string());
    for (const char* field : {"tag_bpm", "artist", "title"})
        EXPECT_EQ(rows[0][field], "") << field;
    // The saved field has three states: absent when --save was not given, null when saving was
    // asked for but nothing was written for the row, and 0 when the tag was written.
    EXPECT_FALSE(rows[0].contains("saved"));
    EXPECT_TRUE(rows[0]["confidence"].is_null()); // nothing measured
    EXPECT_TRUE(rows[0]["alternative"].is_null());

    // The file that does not decode is reported, shows 0 and gets no tag; the
    // other is measured and saved.
    CliRun saved = RunCli({"scan", "--json", "--save", "--digits", "1", path("")});
    EXPECT_EQ(saved.status, 1) << saved.err; // noise.mp3 did not decode
    EXPECT_NE(saved.err.find("noise.mp3: could not be loaded"), std::string::npos) << saved.err;
    rows = nlohmann::json::parse(saved.out);
    // One digit is allowed, yet the text is "120" and not "120.0": a zero after the decimal point
    // is dropped.
    EXPECT_EQ(rows[0]["bpm"], "120");
    EXPECT_EQ(rows[0]["saved"], 0);
    EXPECT_EQ(rows[1]["bpm"], "0");
    EXPECT_TRUE(rows[1]["saved"].is_null());
    // The tag is read back from the file, so the test does not rely on what the command says about
    // itself.
    EXPECT_EQ(jobs::ReadRowTag((dir / "beat 120.mp3").string()).bpm, "120");
    // A failed measurement is no tempo: the file is left alone and the row reported.
    EXPECT_EQ(testsupport::readBytes(dir / "noise.mp3"),
              (std::vector<std::uint8_t>{'x', 'y', 'z'}));
    EXPECT_NE(saved.err.find("noise.mp3: not saved: its tempo could not be measured"),
              std::string::npos)
        << saved.err;
}

TEST_F(CliCommands, ScanReportsFilesThatCannotBeOpened) {
    // A folder whose name ends in .mp3 passes the name filter but cannot be opened as a file,
    // which brings on the tag error without needing special permissions.
    std::filesystem::create_directory(dir / "folder.mp3");
    const CliRun run = RunCli({"scan", "--json", "--no-detect", path("")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("folder.mp3: the tag could not be read: the file does not exist or "
                           "cannot be opened"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("noise.mp3"), std::string::npos) << run.err; // no tag is no error
    const auto rows = nlohmann::json::parse(run.out);
    // Stops the test here if the count is wrong, because indexing past the end of a const JSON
    // array is undefined behaviour.
    ASSERT_EQ(rows.size(), 3u); // still listed, as the window lists it
    // The unreadable entry keeps its sorted place, between "beat 120.mp3" and "noise.mp3".
    EXPECT_EQ(rows[1]["filename"], "folder.mp3");
    EXPECT_EQ(rows[1]["artist"], "");
}

TEST_F(CliCommands, DetectReportsEachFileAndFailures) {
    CliRun run = RunCli({"detect", "--json", path("beat 120.mp3"), path("missing.mp3")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.mp3: could not be loaded as audio"), std::string::npos);
    const auto files = nlohmann::json::parse(run.out);
    // The missing file still gets a row, so results line up one to one with the arguments and a
    // script can match them by position.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["bpm"], "120");
    // The value field is a number beside the formatted bpm text. It may be slightly off the true
    // tempo, hence the tolerance of 0.5, while the rounded text must match exactly.
    EXPECT_NEAR(files[0]["value"].get<double>(), 120.0, 0.5);
    EXPECT_EQ(files[1]["file"], (dir / "missing.mp3").string());
    EXPECT_EQ(files[1]["bpm"], "0");
    // How sure the measurement is: a number for a measured file, null for a failed one.
    EXPECT_GE(files[0]["confidence"].get<double>(), 0.0);
    EXPECT_LE(files[0]["confidence"].get<double>(), 1.0);
    EXPECT_TRUE(files[0]["alternative"].is_null() || files[0]["alternative"].is_number());
    EXPECT_TRUE(files[1]["confidence"].is_null());
    EXPECT_TRUE(files[1]["alternative"].is_null());

    // Without a format option detect prints one line per file: the BPM, a tab, then the path as it
    // was given.
    CliRun plain = RunCli({"detect", "--digits", "0", path("beat 120.mp3")});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "120\t" + (dir / "beat 120.mp3").string() + "\n");
}

TEST_F(CliCommands, SideBySideGivesTheSameOutputAsOneAtATime) {
    // Six more songs make eight files in all, enough for three jobs to overlap and finish out of
    // order.
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(96.0, 8.0));
    for (int i = 0; i < 6; ++i)
        testsupport::writeBytes(dir / ("more " + std::to_string(i) + ".mp3"), audio);
    const CliRun one = RunCli({"scan", "--json", "--jobs", "1", path("")});
    const CliRun three = RunCli({"scan", "--json", "--jobs", "3", path("")});
    EXPECT_EQ(one.status, 1); // noise.mp3
    EXPECT_EQ(three.status, one.status);
    // Comparing the whole text catches rows or messages that appear in the order the jobs finish
    // instead of the order of the files.
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.err, one.err);
    // A job count of 65 is refused as bad usage, with status 2, and not quietly lowered.
    EXPECT_EQ(RunCli({"scan", "--jobs", "65", path("")}).status, 2);
}

TEST_F(CliCommands, CtrlCStopsARunningScanAndAnotherEndsItAtOnce) {
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 12.0));
    // Enough work that the scan should still be running when the signal arrives. Counting from
    // 1000 gives every number four digits, so the names sort in numeric order.
    for (int i = 0; i < 200; ++i)
        testsupport::writeBytes(dir / ("song " + std::to_string(1000 + i) + ".mp3"), audio);
    struct Case {
        int signal;
        int times;
    };
    // The scan runs without --save, so the songs stay unchanged and the same folder serves all
    // three cases. The last case sends SIGINT twice.
    for (const Case c : {Case{SIGINT, 1}, Case{SIGTERM, 1}, Case{SIGINT, 2}}) {
        SCOPED_TRACE(c.signal);
        // Both files lie inside the scanned folder, but their names do not end in .mp3, so they
        // add no rows.
        const std::string out = (dir / "out.json").string(), err = (dir / "err.txt").string();
        // The program is spawned directly because the test needs its process id to signal it.
        // Output goes to files and not to pipes: nobody reads while the test sleeps, and a full
        // pipe would block the child.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // These strings own the characters that argv points to, so they must outlive the spawn
        // call. The casts are there because posix_spawn takes pointers to non-const char, and the
        // closing nullptr marks the end of the list.
        const std::string cli = CADMIRA_CLI, folder = dir.path().string();
        char* argv[] = {const_cast<char*>(cli.c_str()), const_cast<char*>("scan"),
                        const_cast<char*>("--json"), const_cast<char*>(folder.c_str()), nullptr};
        pid_t child = 0;
        // posix_spawn returns the error number itself, with 0 for success, and does not report
        // through errno.
        ASSERT_EQ(posix_spawn(&child, cli.c_str(), &files, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        // Gives the child time to start and get into the scan. A signal sent too early would test
        // program startup, and one sent too late would find the scan finished.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < c.times; ++i)
            kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        // Ended by the signal, as the shell expects, not as if all went well.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // After a second signal the program may end in the middle of its output, so the JSON is
        // checked only where a single signal was sent.
        if (c.times == 1) {
            // Stopped cleanly: the rows done so far were printed, as valid JSON, and
            // no others.
            const auto bytes = testsupport::readBytes(out);
            const auto rows = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
            // The folder holds 200 songs plus the two files from SetUp, 202 in all, so fewer rows
            // prove that the scan was cut short.
            EXPECT_LT(rows.size(), 202u);
            // An empty bpm marks a row that was never measured. noise.mp3 may be among the rows
            // without harm, since its failed measurement shows as "0".
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                    [](const auto& row) { return row["bpm"] == ""; }),
                      0)
                << "files printed that were not measured";
            const auto said = testsupport::readBytes(err);
            EXPECT_NE(std::string(said.begin(), said.end()).find("interrupted"), std::string::npos);
        }
    }
}

// ldd also lists libraries pulled in through other libraries, so this catches an indirect
// dependency on the GUI modules as well as a direct one.
TEST(CliProgram, LoadsNoWidgets) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(CADMIRA_CLI)});
    // Also false when ldd could not be started, so a missing tool fails the test here.
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // This positive check gives the two below their meaning: with empty ldd output they would pass
    // without having tested anything.
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt6Core"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Widgets"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Gui"))) << libraries.toStdString();
}

TEST_F(CliCommands, BadFoldersAndUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        // A part of the expected error text. An empty string is found in any output, so such a
        // case checks the exit status alone.
        const char* error;
    };
    const Case cases[] = {
        // Nothing could be done: as bad usage, not as a file that failed.
        {{"scan", path("absent")}, 2, "no such folder"},
        {{"scan", path("noise.mp3")}, 2, "not a folder"},
        {{"scan"}, 2, "FOLDER is required"},
        {{"scan", "--digits", "3", path("")}, 2, ""},
        {{"detect"}, 2, "FILE is required"},
        {{"detect", "--range", "140-70", path("beat 120.mp3")},
         2,
         "--range: 140-70: the minimum must be below the maximum"},
        {{"scan", "--range", "10-140", path("")}, 2, "both ends must lie between 30 and 300 BPM"},
        {{"detect", "--range", "fast", path("beat 120.mp3")}, 2, "expected MIN-MAX"},
        {{"detect", "--range", "70-", path("beat 120.mp3")}, 2, "expected MIN-MAX"},
        {{"set-bpm", "120"}, 2, "FILE is required"},
        {{"scan", "--dry-run", path("")}, 2, "--dry-run requires --save"},
        {{"scan", "--no-detect", "--save", path("")}, 2, "--no-detect excludes --save"},
        {{"scan", "--json", "--csv", path("")}, 2, "excludes"},
        {{"detect", "--files-from", path("absent.txt")},
         2,
         "absent.txt: the file list cannot be read"},
        {{"scan", "--files-from", path("absent.txt")}, 2, "the file list cannot be read"},
        {{"set-bpm", "--files-from", path("absent.txt"), "120"}, 2, "the file list cannot be read"},
    };
    // Status 2 sets a command that could not begin apart from status 1, where the command ran but
    // some file failed.
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << Joined(c.arguments);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// A library copied from a Mac holds "._song.mp3" beside each song: the song's file
// information, no audio. Every command leaves them out with one note and exit status 0;
// a "._" file that holds a song is a song.
TEST_F(CliCommands, AppleDoubleFilesAreLeftOutWithOneNote) {
    // The length 8 is passed explicitly because the literal begins with a NUL byte; read as a
    // plain C string it would be empty.
    const std::string appleDouble = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) +
                                    "Mac OS X        " + std::string(64, '\0');
    std::filesystem::create_directory(dir / "mac");
    std::filesystem::create_directory(dir / "mac" / "sub");
    const auto song = bytes("beat 120.mp3");
    // "._real.mp3" has the prefix of a companion file but the bytes of a song, so it must be told
    // apart by content and not by name.
    for (const char* name : {"mac/a.mp3", "mac/._real.mp3", "mac/sub/b.mp3"})
        testsupport::writeBytes(dir / name, song);
    // "._real2.mp3" has no song beside it, which shows that such a file is left out even without
    // its partner.
    for (const char* name : {"mac/._a.mp3", "mac/._real2.mp3", "mac/sub/._b.mp3"})
        testsupport::writeBytes(dir / name, {appleDouble.begin(), appleDouble.end()});
    const std::string list = path("mac/._a.mp3") + "\n" + path("mac/a.mp3") + "\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::vector<std::string> files; // printed, in order
        // How many files the note must count. For the "mac" folder that is 2 without -r ("._a.mp3"
        // and "._real2.mp3") and 3 with it, as "sub/._b.mp3" is then reached too.
        int leftOut;
    };
    // The cases cover the ways a file can reach a command: found in a folder, found recursively,
    // named in a list on standard input, and given as an argument. In the last case every file is
    // left out, so nothing is printed and the status is still 0.
    const Case cases[] = {
        {{"scan", "--jsonl", path("mac")}, {}, {"._real.mp3", "a.mp3"}, 2},
        {{"scan", "-r", "--jsonl", path("mac")}, {}, {"._real.mp3", "a.mp3", "b.mp3"}, 3},
        {{"scan", "--save", "--jsonl", "--files-from", "-"}, list, {"a.mp3"}, 1},
        {{"detect", "--jsonl", path("mac/._a.mp3"), path("mac/._real.mp3")},
         {},
         {path("mac/._real.mp3")},
         1},
        {{"set-bpm", "--jsonl", "99", path("mac/._a.mp3"), path("mac/sub/._b.mp3")}, {}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const CliRun run = RunCli(CliCall{c.arguments, c.input, {}});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> printed;
        // detect names its files in "file" with the path as given, scan in "filename" without the
        // folder, so the expected lists hold full paths for detect alone.
        for (const auto& row : JsonLines(run.out))
            printed.push_back(
                (row.contains("file") ? row["file"] : row["filename"]).get<std::string>());
        EXPECT_EQ(printed, c.files);
        const std::string note = "cadmira-cli: left out " + std::to_string(c.leftOut) +
                                 " AppleDouble file" + (c.leftOut == 1 ? "" : "s");
        // Position 0 means the note comes first, and the single newline counted below means
        // nothing follows it, so no per-file error slips in beside it.
        EXPECT_EQ(run.err.find(note), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The set-bpm case and the --save case named some of these files directly; their bytes must be
    // the same as before.
    for (const char* name : {"mac/._a.mp3", "mac/._real2.mp3", "mac/sub/._b.mp3"})
        EXPECT_EQ(bytes(name), std::vector<std::uint8_t>(appleDouble.begin(), appleDouble.end()))
            << name;
}

TEST_F(CliCommands, RecursiveScanListsEveryFolderOnceInOrder) {
    std::filesystem::create_directories(dir / "b folder" / "deeper");
    std::filesystem::create_directories(dir / "a folder");
    // "two.MP3" shows that the extension is matched whatever its case, and "notes.txt" that other
    // files are not listed.
    for (const char* name : {"a folder/one.mp3", "b folder/deeper/two.MP3", "b folder/three.mp3",
                             "b folder/notes.txt"})
        testsupport::writeBytes(dir / name, {'x'});
    // A link back up the tree is followed once, not forever.
    std::filesystem::create_directory_symlink(dir.path(), dir / "b folder" / "loop");
    const CliRun run = RunCli({"scan", "-r", "--no-detect", "--jsonl", path("")});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> listed;
    for (const auto& row : JsonLines(run.out))
        listed.push_back(row["filepath"].get<std::string>().substr(dir.path().string().size()));
    // A folder's own files come before those of its subfolders, and the subfolders follow in name
    // order. So "three.mp3" is listed ahead of "deeper/two.MP3", although "deeper" sorts before
    // "three".
    EXPECT_EQ(listed,
              (std::vector<std::string>{"/beat 120.mp3", "/noise.mp3", "/a folder/one.mp3",
                                        "/b folder/three.mp3", "/b folder/deeper/two.MP3"}));
}

// Names from `find -print0` may hold anything but NUL: newlines, quotes, bytes that are
// not UTF-8. Each reaches the file as it was given.
TEST_F(CliCommands, FileListsFromStandardInputKeepEveryName) {
    const auto audio = testsupport::readBytes(dir / "beat 120.mp3");
    // The last name holds the single byte E9, which is not valid UTF-8 when followed by a dot. The
    // dot also ends the hex escape, which would otherwise take in any hex digits after it.
    const std::string odd[] = {"new\nline.mp3", "quote \" and, comma.mp3", "latin \xE9.mp3"};
    std::string nulList, lineList;
    for (const std::string& name : odd) {
        testsupport::writeBytes(dir / name, audio);
        // The NUL is added as a char. Adding the string literal "\0" would append nothing, and the
        // names would run together.
        nulList += (dir / name).string() + '\0';
    }
    // The name with a newline cannot be part of a newline-separated list, so this one uses the
    // Latin-1 name. The double newline puts an empty line between the two entries.
    lineList = (dir / "beat 120.mp3").string() + "\n\n" + (dir / odd[2]).string() + "\n";

    CliRun run =
        RunCli({"detect", "--scan-first", "10", "--jsonl", "--files-from", "-", "-0"}, nulList);
    EXPECT_EQ(run.status, 0) << run.err;
    auto rows = JsonLines(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    // Rows follow the order of the list, so each can be compared with its name by index.
    EXPECT_EQ(rows[0]["file"], (dir / odd[0]).string());
    EXPECT_EQ(rows[1]["file"], (dir / odd[1]).string());
    // Not UTF-8: the byte shown as \xE9, the name's bytes beside it.
    EXPECT_EQ(rows[2]["file"], (dir / "latin \\xE9.mp3").string());
    // A JSON string must be valid Unicode, so the exact name travels as Base64 and a script can
    // still open the file.
    EXPECT_EQ(
        QByteArray::fromBase64(QByteArray::fromStdString(rows[2]["file_bytes"].get<std::string>())),
        QByteArray::fromStdString((dir / odd[2]).string()));
    for (const auto& row : rows)
        EXPECT_EQ(row["bpm"], "120");

    // Newline-separated, after the arguments; the empty line is no name.
    run = RunCli({"set-bpm", "--csv", "--files-from", "-", "99", path("noise.mp3")}, lineList);
    EXPECT_EQ(run.status, 1) << run.err; // noise.mp3 holds no audio
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "file,result\r\n");
    // Four line ends: the header, the noise.mp3 argument and the two names from the list. None of
    // these names contains a newline, so counting them counts the rows.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
    EXPECT_EQ(jobs::ReadRowTag((dir / odd[2]).string()).bpm, "99");
    EXPECT_EQ(jobs::ReadRowTag((dir / "beat 120.mp3").string()).bpm, "99");

    // A list for scan: the files in its order, whatever their names.
    run = RunCli({"scan", "--no-detect", "--json", "--files-from", "-", "-0"},
                 nulList + (dir / "beat 120.mp3").string());
    rows = nlohmann::json::parse(run.out).get<std::vector<nlohmann::json>>();
    // Three names from the list plus the one appended here. That last name has no NUL after it and
    // must still be read.
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[0]["filename"], "new\nline.mp3");
    // The 99 was written by the set-bpm run above, so these steps depend on their order.
    EXPECT_EQ(rows[3]["tag_bpm"], "99");
}

TEST_F(CliCommands, OnlyMissingMeasuresAndSavesOnlyFilesWithoutATempo) {
    const auto audio = testsupport::readBytes(dir / "beat 120.mp3");
    testsupport::writeBytes(dir / "tagged.mp3", audio);
    ASSERT_EQ(jobs::SaveRowBpm((dir / "tagged.mp3").string(), "97"), 0);
    // Taken after the tag was written, so the later comparison shows whether the scan touched the
    // file again.
    const auto tagged = bytes("tagged.mp3");
    // Without this the scans below would try to measure noise.mp3 and end with status 1.
    std::filesystem::remove(dir / "noise.mp3");

    CliRun run = RunCli({"detect", "--only-missing", "--json", path("tagged.mp3"),
                         path("beat 120.mp3"), path("missing.mp3")});
    EXPECT_EQ(run.status, 1); // missing.mp3, reported once
    // Equal first and last positions mean the name is not repeated in the messages.
    EXPECT_EQ(run.err.find("missing.mp3"), run.err.rfind("missing.mp3")) << run.err;
    auto rows = nlohmann::json::parse(run.out);
    // detect drops the file that already has a tempo from its output altogether. The scan below
    // keeps listing it, with an empty bpm and its tag in tag_bpm.
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0]["file"], path("beat 120.mp3"));
    EXPECT_EQ(rows[1]["bpm"], "0");

    run = RunCli({"scan", "--only-missing", "--save", "--json", path("")});
    EXPECT_EQ(run.status, 0) << run.err;
    rows = nlohmann::json::parse(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["bpm"], "120");
    EXPECT_EQ(rows[0]["saved"], 0);
    EXPECT_EQ(rows[0]["save_text"], "120");
    EXPECT_EQ(rows[1]["bpm"], "");
    EXPECT_EQ(rows[1]["tag_bpm"], "97");
    EXPECT_TRUE(rows[1]["saved"].is_null());
    // The comparison covers the whole file, so even rewriting the same tag with a different layout
    // would fail.
    EXPECT_EQ(bytes("tagged.mp3"), tagged);
    EXPECT_EQ(jobs::ReadRowTag((dir / "beat 120.mp3").string()).bpm, "120");

    // A second run finds nothing left to do.
    run = RunCli({"scan", "--only-missing", "--save", "--jsonl", path("")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The scan before this one gave "beat 120.mp3" its tag, so now both files have a tempo and no
    // row may report a save.
    for (const auto& row : JsonLines(run.out))
        EXPECT_TRUE(row["saved"].is_null()) << row;
}

TEST_F(CliCommands, DryRunReportsWhatASaveWouldWriteAndWritesNothing) {
    const auto before = bytes("beat 120.mp3");
    CliRun run = RunCli({"scan", "--save", "--dry-run", "--digits", "1", "--json", path("")});
    EXPECT_EQ(run.status, 1) << run.err; // noise.mp3 cannot be measured
    const auto rows = nlohmann::json::parse(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["save_text"], "120");
    // save_text holds what would be written, while saved stays null because no write was tried.
    EXPECT_TRUE(rows[0]["saved"].is_null());
    EXPECT_TRUE(rows[1]["save_text"].is_null()); // a failed measurement is never saved
    EXPECT_EQ(bytes("beat 120.mp3"), before);
    EXPECT_EQ(bytes("noise.mp3"), (std::vector<std::uint8_t>{'x', 'y', 'z'}));

    run = RunCli({"scan", "--save", "--dry-run", "--digits", "0", path("")});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "BPM\tTag BPM\tArtist\tTitle\tFilename\tWould save");
    // The three empty columns between the BPM and the file name are the tag BPM, artist and title.
    // The last column repeats the BPM as the text a save would write.
    EXPECT_NE(run.out.find("120\t\t\t\tbeat 120.mp3\t120\n"), std::string::npos) << run.out;
    EXPECT_EQ(bytes("beat 120.mp3"), before);
}

// CSV as spreadsheets and csv readers take it: a header, fields quoted only when they
// must be, quotes doubled, CR LF line ends, and every format holds the same fields.
TEST_F(CliCommands, CsvAndJsonLinesHoldTheJsonFields) {
    // The quotes and the comma force quoting in the CSV, and the name sorts first, so its row
    // comes right after the header.
    testsupport::writeBytes(dir / "a \"b\", c.mp3", {'x'});
    const CliRun csv = RunCli({"scan", "--no-detect", "--csv", path("")});
    const CliRun json = RunCli({"scan", "--no-detect", "--json", path("")});
    const CliRun lines = RunCli({"scan", "--no-detect", "--jsonl", path("")});
    const std::string folder = dir.path().string();
    // Nothing is measured, so confidence and alternative are empty fields.
    EXPECT_EQ(csv.out, "filename,bpm,tag_bpm,artist,title,filepath,confidence,alternative\r\n"
                       "\"a \"\"b\"\", c.mp3\",,,,,\"" +
                           folder +
                           "/a \"\"b\"\", c.mp3\",,\r\n"
                           "beat 120.mp3,,,,," +
                           folder +
                           "/beat 120.mp3,,\r\n"
                           "noise.mp3,,,,," +
                           folder + "/noise.mp3,,\r\n");
    // The separate lines are gathered into one array, which must equal the --json document, so
    // field names, values and row order all have to agree.
    EXPECT_EQ(nlohmann::json(JsonLines(lines.out)), nlohmann::json::parse(json.out));
}

// A German desktop writes 123,45 where scripts expect 123.45: every machine-readable
// format gives the BPM as the tag gets it, whatever the locale; only the window follows it.
TEST_F(CliCommands, MachineReadableOutputIsTheSameInACommaLocale) {
    // The locale is made for the run: a fresh machine may have no German locale installed.
    const testsupport::TempDir locales;
    QProcess make;
    // Because the output name contains a slash, localedef writes the locale to that folder and not
    // to the system's locale archive, so no special rights are needed.
    make.start(QStringLiteral("localedef"),
               {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString((locales / "de_DE.UTF-8"))});
    make.waitForFinished(60000);
    // LOCPATH tells glibc to look for locales in the temporary folder, and LC_ALL overrides any
    // other locale setting of the machine running the test.
    const std::vector<std::string> comma = {"LOCPATH=" + locales.path().string(),
                                            "LC_ALL=de_DE.UTF-8"};
    // Asks the system which decimal separator this environment really gives. If the locale could
    // not be loaded, programs would fall back to the C locale and the test would compare C with C
    // and pass for nothing.
    QProcess check;
    QProcessEnvironment checkEnvironment = QProcessEnvironment::systemEnvironment();
    checkEnvironment.insert(QStringLiteral("LOCPATH"), QString::fromStdString(locales.path()));
    checkEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    check.setProcessEnvironment(checkEnvironment);
    check.start(QStringLiteral("locale"), {QStringLiteral("decimal_point")});
    check.waitForFinished(30000);
    ASSERT_EQ(check.readAllStandardOutput().trimmed(), QByteArray(","))
        << "no comma locale to test in: localedef could not make de_DE.UTF-8 (is the locales "
           "package installed? scripts/install-deps.sh installs it)\n"
        << make.readAllStandardError().toStdString();
    const std::vector<std::string> plain = {"LC_ALL=C"};

    // A folder of its own keeps noise.mp3 out of the scan, so status 0 can be expected.
    std::filesystem::create_directory(dir / "fraction");
    // The tempo needs a fraction: a whole number such as 120 has no decimal separator and would
    // look the same in both locales.
    testsupport::writeBytes(dir / "fraction" / "beat.mp3",
                            testsupport::encodeMp3(testsupport::clickTrack(127.3, 12.0)));
    const std::string file = path("fraction/beat.mp3"), folder = path("fraction");
    for (const char* format : {"--json", "--jsonl", "--csv"}) {
        // --dry-run leaves the file without a tag, so the second run starts from the same state as
        // the first and any difference comes from the locale.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"detect", "--digits", "2", format, file},
              std::vector<std::string>{"scan", "--save", "--dry-run", "--digits", "2", format,
                                       folder}}) {
            SCOPED_TRACE(Joined(arguments));
            const CliRun inC = RunCli(CliCall{arguments, {}, plain});
            const CliRun inGerman = RunCli(CliCall{arguments, {}, comma});
            EXPECT_EQ(inC.status, 0) << inC.err;
            EXPECT_NE(inC.out.find("127."), std::string::npos) << inC.out; // has decimals
            // Byte for byte the same, which covers the bpm text and also plain numbers such as
            // confidence. In CSV a decimal comma would also split one field into two.
            EXPECT_EQ(inGerman.out, inC.out);
        }
    }
}

} // namespace
