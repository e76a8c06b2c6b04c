// cadmira-cli detect and scan: the JSON contract, the exit status and the errors.

#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace cadmira;

struct CliRun {
    int status = -1;
    std::string out, err;
};

CliRun RunCli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(CADMIRA_CLI_PATH), arguments);
    process.waitForFinished(120000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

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
    CliRun listed = RunCli({"scan", "--json", "--no-detect", path("")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    auto rows = nlohmann::json::parse(listed.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["filename"], "beat 120.mp3");
    EXPECT_EQ(rows[0]["bpm"], "");
    EXPECT_EQ(rows[0]["filepath"], (dir / "beat 120.mp3").string());
    for (const char* field : {"tag_bpm", "artist", "title"})
        EXPECT_EQ(rows[0][field], "") << field;
    EXPECT_FALSE(rows[0].contains("saved"));

    // The file that does not decode is reported and shows 0; the other is measured.
    CliRun saved = RunCli({"scan", "--json", "--save", "--digits", "1", path("")});
    EXPECT_EQ(saved.status, 1) << saved.err; // noise.mp3 did not decode
    EXPECT_NE(saved.err.find("noise.mp3: could not be loaded"), std::string::npos) << saved.err;
    rows = nlohmann::json::parse(saved.out);
    EXPECT_EQ(rows[0]["bpm"], "120");
    EXPECT_EQ(rows[0]["saved"], 0);
    EXPECT_EQ(rows[1]["bpm"], "0");
    EXPECT_TRUE(rows[1]["saved"].is_null());
    EXPECT_EQ(jobs::ReadRowTag((dir / "beat 120.mp3").string()).bpm, "120");
    // A failed measurement is no tempo: the file is left alone and the row reported.
    EXPECT_EQ(jobs::ReadRowTag((dir / "noise.mp3").string()).bpm, "");
    EXPECT_NE(saved.err.find("noise.mp3: not saved: its tempo could not be measured"),
              std::string::npos)
        << saved.err;
}

TEST_F(CliCommands, ScanReportsFilesThatCannotBeOpened) {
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
    CliRun run = RunCli({"detect", "--json", path("beat 120.mp3"), path("missing.mp3")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.mp3: could not be loaded as audio"), std::string::npos);
    const auto files = nlohmann::json::parse(run.out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["bpm"], "120");
    EXPECT_NEAR(files[0]["value"].get<double>(), 120.0, 0.5);
    EXPECT_EQ(files[1]["file"], (dir / "missing.mp3").string());
    EXPECT_EQ(files[1]["bpm"], "0");

    CliRun plain = RunCli({"detect", "--digits", "0", path("beat 120.mp3")});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "120\t" + (dir / "beat 120.mp3").string() + "\n");
}

TEST_F(CliCommands, BadFoldersAndUsage) {
    struct Case {
        QStringList arguments;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {{"scan", path("absent")}, 1, "no such folder"},
        {{"scan", path("noise.mp3")}, 1, "not a folder"},
        {{"scan"}, 2, "FOLDER is required"},
        {{"scan", "--digits", "3", path("")}, 2, ""},
        {{"detect"}, 2, "FILE is required"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.join(' ').toStdString();
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

} // namespace
