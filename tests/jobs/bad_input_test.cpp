// Files the jobs meet in real collections, through the real audio layer and tag
// library: every one gets a clear outcome and the job goes on.

#include "job_fixture.h"

#include "audio/audio_engine.h"
#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"

#include <algorithm>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace cadmira;
using namespace cadmira::jobs;

namespace {

// Returns the encoded file as a std::string, so the whole song can sit in the same table as short
// literals and be cut to length with substr.
std::string Mp3(double bpm, double seconds) {
    const auto bytes = testsupport::encodeMp3(testsupport::clickTrack(bpm, seconds));
    return std::string(bytes.begin(), bytes.end());
}

std::string ReadAll(const std::filesystem::path& path) {
    const auto bytes = testsupport::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Two rounds over one folder. The scan must give a row to everything whose name ends in .mp3, even
// a folder and a pipe, and the save must then write the rows that hold audio and report the others
// one by one.
TEST(BadInput, EveryFileGetsAClearOutcomeAndTheJobGoesOn) {
    jobs::testing::TestApp();
    testsupport::TempDir dir;
    const std::string good = Mp3(120.0, 12.0);
    // The fixed seed makes the noise the same 4096 bytes on every run, so a failure here can be
    // repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const std::string latin1Name = "caf\xE9 120.mp3"; // not UTF-8
    // The leading digits set the row order, which the list of refused names relies on further
    // down. The contents are kept so that the files can be compared with them after the save.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"1 empty.mp3", ""},
        {"2 three bytes.mp3", "ID3"},
        {"3 random.mp3", noise},
        {"4 truncated head.mp3", good.substr(0, 600)},
        {"5 truncated half.mp3", good.substr(0, good.size() / 2)},
        {"6 good \"quoted\" 'name'.mp3", good},
        {latin1Name, good},
    };
    for (const auto& [name, bytes] : files)
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    std::filesystem::create_directory(dir / "0 folder.mp3");
    // A named pipe is refused at once; nothing waits for a writer.
    ASSERT_EQ(::mkfifo((dir / "7 pipe.mp3").c_str(), 0600), 0);

    jobs::testing::RealJobs jobs;
    // Both names refer to members of jobs, so the clearing and the cell edits made through jobs
    // further down are seen here as well.
    const FileListModel& list = jobs.list;
    const auto& view = jobs.view;
    jobs.scan(dir.path());

    // Seven files from the table, the folder and the pipe.
    ASSERT_EQ(list.rowCount(), 9);
    // Keyed by the file name's own bytes, because one name is not UTF-8 and would not survive a
    // plain text conversion. A name that is absent from the list yields an empty QString, which
    // fails the checks below instead of passing unnoticed.
    std::map<std::string, QString> bpm;
    for (int row = 0; row < list.rowCount(); ++row)
        bpm[platform::EncodeFileName(list.cell(row, FileListModel::Filename)).toStdString()] =
            list.cell(row, FileListModel::Bpm);
    for (const char* unloadable :
         {"0 folder.mp3", "1 empty.mp3", "2 three bytes.mp3", "7 pipe.mp3"})
        EXPECT_EQ(bpm[unloadable], "0") << unloadable;
    EXPECT_EQ(bpm["6 good \"quoted\" 'name'.mp3"], "120");
    EXPECT_EQ(bpm[latin1Name], "120"); // the name reaches the decoder byte for byte
    // What a decoder makes of noise or of half a song is left open; the row must only show some
    // result.
    EXPECT_FALSE(bpm["3 random.mp3"].isEmpty());
    EXPECT_FALSE(bpm["5 truncated half.mp3"].isEmpty());
    for (const auto& box : view.boxes)
        EXPECT_FALSE(box.save) << box.path.toStdString();
    EXPECT_GE(view.boxes.size(), 3u);

    // Saving: the folder cannot take a tag, and files without audio get none;
    // every file with audio is written.
    jobs.view.boxes.clear();
    // A tempo typed into every row makes the save try them all. Rows left with a failed
    // measurement would be skipped without an attempt, as the locked file in the next test is.
    for (int row = 0; row < list.rowCount(); ++row)
        jobs.list.setCell(row, FileListModel::Bpm, "120");
    jobs.save();
    std::vector<std::string> refused;
    for (const auto& box : view.boxes)
        refused.push_back(box.path.section(QLatin1Char('/'), -1).toStdString());
    // Compared as a sequence, so the reports must also come in row order.
    EXPECT_EQ(refused,
              (std::vector<std::string>{"0 folder.mp3", "1 empty.mp3", "2 three bytes.mp3",
                                        "3 random.mp3", "4 truncated head.mp3", "7 pipe.mp3"}));
    // Refused files must keep their exact bytes. Each name here has to be in the table too, since
    // the search result is dereferenced without a check.
    for (const char* name : {"1 empty.mp3", "2 three bytes.mp3", "3 random.mp3"})
        EXPECT_EQ(ReadAll(dir.path() / name),
                  std::find_if(files.begin(), files.end(), [&](const auto& f) {
                      return f.first == name;
                  })->second);
    EXPECT_EQ(ReadRowTag((dir.path() / "5 truncated half.mp3").string()).bpm, "120");
    EXPECT_EQ(ReadRowTag((dir.path() / latin1Name).string()).bpm, "120");
    const std::string saved = ReadAll(dir.path() / latin1Name);
    // The tag goes in front of the audio, so the last good.size() bytes must equal the song as it
    // was first written.
    EXPECT_EQ(saved.substr(saved.size() - good.size()), good); // the audio is untouched
}

// The file holds a proper song, so only its permissions can make the measurement fail.
TEST(BadInput, UnreadableFilesAreListedAndReported) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop reading";
    jobs::testing::TestApp();
    testsupport::TempDir dir;
    std::ofstream(dir / "locked.mp3", std::ios::binary) << Mp3(120.0, 4.0);
    std::filesystem::permissions(dir / "locked.mp3", std::filesystem::perms::none);

    jobs::testing::RealJobs jobs;
    jobs.scan(dir.path());
    ASSERT_EQ(jobs.list.rowCount(), 1);
    EXPECT_EQ(jobs.list.cell(0, FileListModel::Bpm), "0");
    // Its failed measurement is not saved as a tempo of 0.
    jobs.save();
    ASSERT_EQ(jobs.view.boxes.size(), 1u);
    ASSERT_EQ(jobs.view.saved.size(), 1u);
    EXPECT_EQ(jobs.view.saved[0].second.status, SaveStatus::SkippedMeasurementFailed);
    std::filesystem::permissions(dir / "locked.mp3", std::filesystem::perms::owner_all);
}

TEST(BadInput, AFolderOfFiveThousandFiles) {
    jobs::testing::TestApp();
    testsupport::TempDir dir;
    for (int i = 0; i < 5000; ++i)
        std::ofstream(dir / ("f" + std::to_string(i) + (i % 2 ? ".mp3" : ".txt"))) << "x";
    FileListModel list;
    Options options;
    // With automatic measuring off the scan only lists, so one byte per file is enough and the
    // fake audio needs no script.
    options.AutoScan = false;
    audio::FakeAudio audio;
    JobController controller(list, options, audio);
    controller.scanFolder(platform::DecodeFileName(dir.path().native()));
    controller.waitForJob();
    // Odd numbers got .mp3 and even ones .txt, so half of the 5000 files are listed.
    ASSERT_EQ(list.rowCount(), 2500);
    EXPECT_EQ(list.checkedCount(), 2500);
    // Name order, not number order: f1, f1001, f1003, ...
    EXPECT_EQ(list.cell(0, FileListModel::Filename), "f1.mp3");
    // The point sorts before the digit 0, which puts f1.mp3 ahead of f1001.mp3. Names such as f10
    // and f1000 are even and therefore .txt files.
    EXPECT_EQ(list.cell(1, FileListModel::Filename), "f1001.mp3");
}
