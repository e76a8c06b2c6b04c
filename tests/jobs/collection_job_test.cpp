// Jobs over a whole collection: files measured side by side with the same results as
// one at a time, requests that wait for a listing, Stop, and failures that do not stop
// the job.

#include "job_fixture.h"

#include "audio/audio_engine.h"
#include "jobs/row_tag.h"
#include "support/drums.h"
#include "support/mp3_encoder.h"

using namespace cadmira;
using namespace cadmira::jobs;
using cadmira::jobs::testing::JobFixture;

namespace {

// A small real MP3 (tag-less), so the tag library and any audio check accept the file.
std::string SmallMp3() {
    static const std::string bytes = [] {
        const auto mp3 = testsupport::encodeMp3(testsupport::clickTrack(120.0, 1.0, 22050, 1));
        return std::string(mp3.begin(), mp3.end());
    }();
    return bytes;
}

std::string TagBpm(const std::filesystem::path& file) {
    return ReadRowTag(file.string()).bpm;
}

} // namespace

class CollectionJob : public JobFixture {
protected:
    void writeSongs(int count, const std::string& tagBpm = {}) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "song" + std::to_string(100 + i) + ".mp3";
            writeFile(name, SmallMp3());
            if (!tagBpm.empty()) {
                ASSERT_LT(SaveRowBpm((dir / name).string(), tagBpm), 256);
            }
        }
    }
};

TEST(MeasuringSideBySide, GivesEveryFileTheTempoOneWorkerGives) {
    jobs::testing::TestApp();
    testsupport::TempDir dir;
    const double tempi[] = {84.0, 97.0, 112.0, 126.0, 133.0, 151.0, 174.0};
    for (std::size_t i = 0; i < std::size(tempi); ++i) {
        const auto pcm = testsupport::drumTrack(testsupport::rockPattern(), tempi[i], 12.0, 44100,
                                                2, static_cast<std::uint32_t>(i + 1));
        testsupport::writeBytes(dir / ("t" + std::to_string(i) + ".mp3"),
                                testsupport::encodeMp3(pcm));
    }
    auto measureAll = [&](int analyses) {
        jobs::testing::RealJobs jobs(analyses);
        jobs.scan(dir.path());
        std::vector<std::pair<QString, float>> values;
        for (std::size_t i = 0; i < jobs.view.outcomes.size(); ++i)
            values.emplace_back(jobs.list.cell(jobs.view.measuredRows[i], FileListModel::Filename),
                                jobs.view.outcomes[i].bpm);
        return values;
    };
    const auto alone = measureAll(1);
    const auto sideBySide = measureAll(4);
    ASSERT_EQ(alone.size(), std::size(tempi));
    EXPECT_EQ(sideBySide, alone); // same rows, same order, the very same numbers
    for (std::size_t i = 0; i < alone.size(); ++i)
        EXPECT_NEAR(alone[i].second, tempi[i], 0.5) << alone[i].first.toStdString();
}

TEST_F(CollectionJob, SaveDuringAListingWaitsForItAndCoversTheWholeFolder) {
    writeSongs(12, "99");
    options.AutoScan = true;
    audio.delayMs = 15;

    controller.scanFolder(folder());
    ASSERT_TRUE(spinUntil([&] { return list.rowCount() > 0 && measuredRows.size() >= 1; }));
    controller.saveBpm();
    controller.detectBpm();
    EXPECT_EQ(controller.queued(), (std::vector<JobMode>{JobMode::SaveBpm, JobMode::DetectBpm}));
    EXPECT_EQ(view.lastQueue, controller.queued());
    controller.waitForJob();

    EXPECT_EQ(view.started,
              (std::vector<JobMode>{JobMode::ScanFolder, JobMode::SaveBpm, JobMode::DetectBpm}));
    ASSERT_EQ(list.rowCount(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(TagBpm(dir / ("song" + std::to_string(100 + i) + ".mp3")), "120") << i;
    ASSERT_EQ(view.saved.size(), 12u);
    EXPECT_TRUE(view.lastQueue.empty());

    // The listing reported its files, then their measuring, each counted up to the end.
    auto last = [&](JobPhase phase) {
        JobProgress found;
        for (const JobProgress& progress : view.progresses)
            if (progress.phase == phase && progress.mode == JobMode::ScanFolder)
                found = progress;
        return found;
    };
    EXPECT_EQ(last(JobPhase::Listing).done, 12);
    EXPECT_EQ(last(JobPhase::Listing).total, 12);
    EXPECT_EQ(last(JobPhase::Measuring).done, 12);
}

TEST_F(CollectionJob, ANewFolderDropsWhatWaitedForTheOldOne) {
    writeSongs(10);
    std::filesystem::create_directory(dir / "other");
    options.AutoScan = true;
    audio.delayMs = 15;
    controller.scanFolder(folder());
    ASSERT_TRUE(spinUntil([&] { return list.rowCount() > 0; }));
    controller.saveBpm();
    controller.scanFolder(folder() + "/other");
    controller.waitForJob();
    EXPECT_EQ(view.dropped, (std::vector<JobMode>{JobMode::SaveBpm}));
    EXPECT_TRUE(view.saved.empty());
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(CollectionJob, StopEndsAfterTheFilesInHandAndUnmeasuredTagsStayAsTheyWere) {
    writeSongs(20, "99");
    options.AutoScan = true;
    audio.delayMs = 40;
    controller.scanFolder(folder());
    ASSERT_TRUE(spinUntil([&] { return !measuredRows.empty(); }));
    controller.saveBpm(); // waits for the listing; the stop drops it
    controller.stop();
    EXPECT_TRUE(controller.queued().empty());
    ASSERT_TRUE(spinUntil([&] { return !view.summaries.empty(); }));
    EXPECT_FALSE(controller.isBusy());

    ASSERT_EQ(view.summaries.size(), 1u);
    EXPECT_TRUE(view.summaries[0].stopped);
    EXPECT_EQ(view.dropped, (std::vector<JobMode>{JobMode::SaveBpm}));
    const int measured = static_cast<int>(measuredRows.size());
    EXPECT_LT(measured, 12); // the files in hand, not the rest
    ASSERT_EQ(list.rowCount(), 20);
    EXPECT_EQ(list.bpm(measured).state, BpmState::Pending);

    // Saving now writes the measured rows and leaves the others' TBPM alone.
    controller.saveBpm();
    controller.waitForJob();
    for (int row = 0; row < 20; ++row) {
        const std::string expected = row < measured ? "120" : "99";
        EXPECT_EQ(TagBpm(dir / ("song" + std::to_string(100 + row) + ".mp3")), expected) << row;
    }
    EXPECT_EQ(view.summaries.back().skipped, 20 - measured);
    EXPECT_EQ(view.saved.back().second.status, SaveStatus::SkippedNotMeasuredYet);
}

TEST_F(CollectionJob, FailuresAreMarkedAndCountedAndAreNeverSavedAsATempoOfZero) {
    writeSongs(6, "99");
    for (const int i : {1, 2, 4, 5})
        audio.failFile(pathOf("song" + std::to_string(100 + i) + ".mp3").toStdString(),
                       audio::kErrorFileOpen);
    options.AutoScan = true;
    view.wantMoreBoxes = false; // "skip further boxes" at the first one

    scan(folder());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].path, pathOf("song101.mp3"));
    EXPECT_EQ(view.summaries.back().failed, 4);
    EXPECT_EQ(view.progresses.back().failed, 4);
    for (const int i : {1, 2, 4, 5}) {
        EXPECT_EQ(list.cell(i, FileListModel::Bpm), "0");
        EXPECT_TRUE(
            list.data(list.index(i, FileListModel::Bpm), FileListModel::FailedRole).toBool());
    }
    EXPECT_FALSE(list.data(list.index(0, FileListModel::Bpm), FileListModel::FailedRole).toBool());

    view.wantMoreBoxes = true;
    controller.saveBpm();
    controller.waitForJob();
    EXPECT_EQ(view.boxes.size(), 1u); // skipped rows are no save failures
    EXPECT_EQ(view.summaries.back().skipped, 4);
    EXPECT_EQ(TagBpm(dir / "song100.mp3"), "120");
    EXPECT_EQ(TagBpm(dir / "song101.mp3"), "99"); // not "0"
}

TEST_F(CollectionJob, TheTagAlwaysGetsAPointWhateverTheListShows) {
    struct Case {
        QLocale locale;
        float bpm;
        const char* tag;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), 214.09f, "214.09"},
        {QLocale(QLocale::Arabic, QLocale::Egypt), 120.5f, "120.5"},
    };
    writeSongs(1);
    options.AutoScan = true;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        audio::FakeAudio::FileScript song;
        song.bpm = c.bpm;
        audio.scriptFile(pathOf("song100.mp3").toStdString(), song);
        scan(folder());
        controller.saveBpm();
        controller.waitForJob();
        const QString shown = list.cell(0, FileListModel::Bpm);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

        const QString expectedCell =
            QString::fromLatin1(c.tag).replace(QLatin1Char('.'), c.locale.decimalPoint());
        EXPECT_EQ(shown, expectedCell) << c.tag; // the list keeps the locale's form
        EXPECT_EQ(TagBpm(dir / "song100.mp3"), c.tag);
    }
}

TEST_F(CollectionJob, AListOfFilesIsListedInItsOrderAndRefreshListsItAgain) {
    writeSongs(3);
    writeFile("notes.txt", SmallMp3()); // a list is taken as given, whatever the names
    options.AutoScan = true;
    controller.listFiles({pathOf("song102.mp3"), pathOf("notes.txt"), pathOf("song100.mp3")});
    controller.waitForJob();
    EXPECT_EQ(column(FileListModel::Filename),
              QStringList({"song102.mp3", "notes.txt", "song100.mp3"}));
    EXPECT_EQ(column(FileListModel::Bpm), QStringList({"120", "120", "120"}));

    list.setCell(0, FileListModel::Bpm, QString());
    controller.refresh();
    controller.waitForJob();
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.cell(0, FileListModel::Bpm), "120");
}

// With the option on, a list of files (dropped from many folders) is saved as each file
// is measured: a stop loses only the files in hand, and the rows show what was written.
// A folder's own scan and Detect BPM still leave the tags alone until Save BPM; a folder
// listed with its subfolders saves as it goes.
TEST_F(CollectionJob, AFileListSavesEachFileAsSoonAsItIsMeasuredWhenAsked) {
    writeSongs(16, "99");
    options.AutoScan = true;
    options.SaveEachMeasured = true;
    audio.delayMs = 30;
    QStringList files;
    for (int i = 0; i < 16; ++i)
        files << pathOf("song" + std::to_string(100 + i) + ".mp3");
    controller.listFiles(files);
    ASSERT_TRUE(spinUntil([&] { return view.saved.size() >= 4; }));
    controller.stop();
    controller.waitForJob();
    const int saved = static_cast<int>(view.saved.size());
    EXPECT_LT(saved, 16);
    for (int row = 0; row < 16; ++row) {
        const std::string expected = row < saved ? "120" : "99";
        EXPECT_EQ(TagBpm(dir / ("song" + std::to_string(100 + row) + ".mp3")), expected) << row;
        EXPECT_EQ(list.cell(row, FileListModel::TagBpm), QString::fromStdString(expected)) << row;
    }
    EXPECT_TRUE(view.boxes.empty());

    writeSongs(2, "99");
    view.saved.clear();
    scan(folder());
    controller.detectBpm();
    controller.waitForJob();
    EXPECT_TRUE(view.saved.empty());
    EXPECT_EQ(TagBpm(dir / "song100.mp3"), "99");

    // A folder listed with every folder below it is a job over many folders too.
    options.IncludeSubfolders = true;
    scan(folder());
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(TagBpm(dir / ("song" + std::to_string(100 + row) + ".mp3")), "120") << row;
}
