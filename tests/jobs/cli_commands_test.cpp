// cadmira-cli detect and scan: the JSON contract, the exit status and the errors.

#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace cadmira;

struct CliRun {
    int status = -1;
    std::string out, err;
};

// Runs the program to its end, for at most two minutes, and keeps its two output streams apart.
// The arguments go over as a list with no shell between, so a path with spaces such as "beat
// 120.mp3" remains one argument.
CliRun RunCli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(CADMIRA_CLI_PATH), arguments);
    process.waitForFinished(120000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// Every test gets its own new folder with one file that decodes and one that does not. In name
// order "beat 120.mp3" comes before "noise.mp3", which is why the tests can address the rows by
// index.
class CliCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const auto audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 12.0));
        testsupport::writeBytes(dir / "beat 120.mp3", audio);
        testsupport::writeBytes(dir / "noise.mp3", {'x', 'y', 'z'});
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }

    testsupport::TempDir dir;
};

TEST_F(CliCommands, ScanListsMeasuresAndSaves) {
    // With --no-detect nothing is decoded, so noise.mp3 causes no error and the status is 0.
    CliRun listed = RunCli({"scan", "--json", "--no-detect", path("")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    auto rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["filename"], "beat 120.mp3");
    EXPECT_EQ(rows[0]["bpm"], "");
    EXPECT_EQ(rows[0]["filepath"], (dir / "beat 120.mp3").string());
    for (const char* field : {"tag_bpm", "artist", "title"})
        EXPECT_EQ(rows[0][field], "") << field;
    // The key exists only when saving was asked for. In the second run below it is 0 for the row
    // that was written and null for the one that was not.
    EXPECT_FALSE(rows[0].contains("saved"));
    EXPECT_TRUE(rows[0]["confidence"].is_null()); // nothing measured
    EXPECT_TRUE(rows[0]["alternative"].is_null());

    // The file that does not decode is reported, shows 0 and gets no tag; the
    // other is measured and saved.
    CliRun saved = RunCli({"scan", "--json", "--save", "--digits", "1", path("")});
    EXPECT_EQ(saved.status, 1) << saved.err; // noise.mp3 did not decode
    EXPECT_NE(saved.err.find("noise.mp3: could not be loaded"), std::string::npos) << saved.err;
    rows = nlohmann::json::parse(saved.out);
    EXPECT_EQ(rows[0]["bpm"], "120");
    // The number is the save's status, not a yes or no: 0 stands for the file whose tag is read
    // back below.
    EXPECT_EQ(rows[0]["saved"], 0);
    EXPECT_EQ(rows[1]["bpm"], "0");
    EXPECT_TRUE(rows[1]["saved"].is_null());
    EXPECT_EQ(jobs::ReadRowTag((dir / "beat 120.mp3").string()).bpm, "120");
    // A failed measurement is no tempo: the file is left alone and the row reported.
    EXPECT_EQ(testsupport::readBytes(dir / "noise.mp3"),
              (std::vector<std::uint8_t>{'x', 'y', 'z'}));
    EXPECT_NE(saved.err.find("noise.mp3: not saved: its tempo could not be measured"),
              std::string::npos)
        << saved.err;
}

TEST_F(CliCommands, ScanReportsFilesThatCannotBeOpened) {
    // A directory passes the name filter but cannot be opened as a file. Its name falls between
    // the other two, so it becomes row 1.
    std::filesystem::create_directory(dir / "folder.mp3");
    const CliRun run = RunCli({"scan", "--json", "--no-detect", path("")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("folder.mp3: the tag could not be read: the file does not exist or "
                           "cannot be opened"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("noise.mp3"), std::string::npos) << run.err; // no tag is no error
    const auto rows = nlohmann::json::parse(run.out);
    ASSERT_EQ(rows.size(), 3u); // still listed, as the window lists it
    EXPECT_EQ(rows[1]["filename"], "folder.mp3");
    EXPECT_EQ(rows[1]["artist"], "");
}

TEST_F(CliCommands, DetectReportsEachFileAndFailures) {
    // The second file is never created. It must still get its own entry in the output, in the
    // order of the arguments, and turn the exit status to 1.
    CliRun run = RunCli({"detect", "--json", path("beat 120.mp3"), path("missing.mp3")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.mp3: could not be loaded as audio"), std::string::npos);
    const auto files = nlohmann::json::parse(run.out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["bpm"], "120");
    // The value is the number itself and may be slightly off, while the bpm text beside it is
    // already rounded and must match exactly.
    EXPECT_NEAR(files[0]["value"].get<double>(), 120.0, 0.5);
    EXPECT_EQ(files[1]["file"], (dir / "missing.mp3").string());
    EXPECT_EQ(files[1]["bpm"], "0");
    // How sure the measurement is: a number for a measured file, null for a failed one.
    EXPECT_GE(files[0]["confidence"].get<double>(), 0.0);
    EXPECT_LE(files[0]["confidence"].get<double>(), 1.0);
    EXPECT_TRUE(files[0]["alternative"].is_null() || files[0]["alternative"].is_number());
    EXPECT_TRUE(files[1]["confidence"].is_null());
    EXPECT_TRUE(files[1]["alternative"].is_null());

    CliRun plain = RunCli({"detect", "--digits", "0", path("beat 120.mp3")});
    EXPECT_EQ(plain.status, 0);
    // Without --json each file is one line: the tempo, a tab and the path.
    EXPECT_EQ(plain.out, "120\t" + (dir / "beat 120.mp3").string() + "\n");
}

// Both streams are compared as whole texts, so neither rows nor messages may appear in the order
// in which the workers happen to finish.
TEST_F(CliCommands, SideBySideGivesTheSameOutputAsOneAtATime) {
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(96.0, 8.0));
    for (int i = 0; i < 6; ++i)
        testsupport::writeBytes(dir / ("more " + std::to_string(i) + ".mp3"), audio);
    const CliRun one = RunCli({"scan", "--json", "--jobs", "1", path("")});
    const CliRun three = RunCli({"scan", "--json", "--jobs", "3", path("")});
    EXPECT_EQ(one.status, 1); // noise.mp3
    EXPECT_EQ(three.status, one.status);
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.err, one.err);
    // Too many jobs is a usage error with status 2, unlike the 1 that stands for files that
    // failed.
    EXPECT_EQ(RunCli({"scan", "--jobs", "65", path("")}).status, 2);
}

// Starts the program with posix_spawn instead of RunCli, because it needs the process id to send
// signals while the scan runs and the raw wait status to see how it ended.
TEST_F(CliCommands, CtrlCStopsARunningScanAndAnotherEndsItAtOnce) {
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 12.0));
    // Starting at 1000 keeps all numbers four digits long, so name order equals number order. With
    // the fixture's two files the folder holds 202 songs.
    for (int i = 0; i < 200; ++i)
        testsupport::writeBytes(dir / ("song " + std::to_string(1000 + i) + ".mp3"), audio);
    struct Case {
        int signal;
        int times;
    };
    for (const Case c : {Case{SIGINT, 1}, Case{SIGTERM, 1}, Case{SIGINT, 2}}) {
        SCOPED_TRACE(c.signal);
        // Both files lie in the scanned folder, but their endings keep them out of the list, so
        // the count of 202 holds in all three rounds. O_TRUNC below empties them again for each
        // round.
        const std::string out = (dir / "out.json").string(), err = (dir / "err.txt").string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv only points into these strings, so they must live until posix_spawn has returned.
        // The list has to end with a null pointer.
        const std::string cli = CADMIRA_CLI_PATH, folder = dir.path().string();
        char* argv[] = {const_cast<char*>(cli.c_str()), const_cast<char*>("scan"),
                        const_cast<char*>("--json"), const_cast<char*>(folder.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, cli.c_str(), &files, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        // The pause has to fall inside the scan. A signal sent too early could end the program
        // before it has printed anything, and one sent after the scan would find a process that
        // had already exited normally, which fails the check below.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < c.times; ++i)
            kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        // Ended by the signal, as the shell expects, not as if all went well.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        // WTERMSIG means something only after WIFSIGNALED has held, hence the ASSERT before it. A
        // program that caught the signal and then called exit, even with status 130, would not get
        // this far.
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // After a second signal only the way the program ended is checked, since it need not have
        // finished its output.
        if (c.times == 1) {
            // Stopped cleanly: the rows done so far were printed, as valid JSON.
            const auto bytes = testsupport::readBytes(out);
            const auto rows = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
            EXPECT_EQ(rows.size(), 202u); // listed in no time; measured only in part
            int measured = 0;
            for (const auto& row : rows)
                measured += row["bpm"] == "" ? 0 : 1;
            // The bound fails if the program carries on to the end of the folder before it obeys
            // the signal.
            EXPECT_LT(measured, 200);
            const auto said = testsupport::readBytes(err);
            EXPECT_NE(std::string(said.begin(), said.end()).find("interrupted"), std::string::npos);
        }
    }
}

// ldd also lists the libraries that other libraries bring in, so an indirect dependency on the
// window system's parts of Qt is caught too.
TEST(CliProgram, LoadsNoWidgets) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(CADMIRA_CLI_PATH)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // Shows that ldd really produced a list. On empty output the two checks below would pass
    // without proving anything.
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt6Core"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Widgets"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Gui"))) << libraries.toStdString();
}

// Separates the two kinds of failure: status 1 when the command line is fine but the folder cannot
// be scanned, 2 when the command line itself is refused.
TEST_F(CliCommands, BadFoldersAndUsage) {
    struct Case {
        QStringList arguments;
        int status;
        const char* error;
    };
    // The ranges fail in different ways: 140-70 has its ends swapped, 10-140 starts below the
    // lowest allowed tempo of 30, and "fast" and "70-" do not give two numbers.
    const Case cases[] = {
        {{"scan", path("absent")}, 1, "no such folder"},
        {{"scan", path("noise.mp3")}, 1, "not a folder"},
        {{"scan"}, 2, "FOLDER is required"},
        {{"scan", "--digits", "3", path("")}, 2, ""},
        {{"detect"}, 2, "FILE is required"},
        {{"detect", "--range", "140-70", path("beat 120.mp3")},
         2,
         "--range: 140-70: the minimum must be below the maximum"},
        {{"scan", "--range", "10-140", path("")}, 2, "both ends must lie between 30 and 300 BPM"},
        {{"detect", "--range", "fast", path("beat 120.mp3")}, 2, "expected MIN-MAX"},
        {{"detect", "--range", "70-", path("beat 120.mp3")}, 2, "expected MIN-MAX"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.join(' ').toStdString();
        // Looks for a part of the message only, so the text around it may change without breaking
        // the test.
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

} // namespace
