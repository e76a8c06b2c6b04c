// Jobs over a whole library, left to run on their own: check marks read at each file's
// turn, no file started while the user is being asked about a failed one, rows measured
// as they are listed, failures listed with their reasons instead of boxes, a folder's
// whole tree, and rows that already hold a BPM left alone.

#include "job_fixture.h"

#include "jobs/mp3_files.h"
#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"

#include <QThread>
#include <filesystem>
#include <set>

using namespace cadmira;
using namespace cadmira::jobs;
using cadmira::jobs::testing::JobFixture;

namespace {

std::string SmallMp3() {
    static const std::string bytes = [] {
        const auto mp3 = testsupport::encodeMp3(testsupport::clickTrack(120.0, 1.0, 22050, 1));
        return std::string(mp3.begin(), mp3.end());
    }();
    return bytes;
}

} // namespace

class LibraryJob : public JobFixture {
protected:
    LibraryJob() { options.ParallelAnalyses = 2; }

    void writeSongs(int count) {
        for (int i = 0; i < count; ++i)
            writeFile(name(i), SmallMp3());
    }
    static std::string name(int i) { return "song" + std::to_string(100 + i) + ".mp3"; }

    // The tag library as the jobs use it, but slowed down and watched: which files were
    // saved, and how many saves have started.
    void watchTags(int readDelayMs, int saveDelayMs, std::set<QString> refused = {}) {
        RowTagAccess real = DefaultRowTagAccess();
        RowTagAccess watched;
        watched.read = [real, readDelayMs](const QByteArray& path) {
            QThread::msleep(static_cast<unsigned long>(readDelayMs));
            return real.read(path);
        };
        watched.saveBpm = [this, real, saveDelayMs, refused](const QByteArray& path,
                                                             const QByteArray& text,
                                                             const RowSaveChoices& choices) {
            const QString file = QString::fromUtf8(path);
            ++savesStarted;
            if (refused.count(file) != 0)
                return id3v2::TagResult{id3v2::kErrorIo};
            QThread::msleep(static_cast<unsigned long>(saveDelayMs));
            const id3v2::TagResult result = real.saveBpm(path, text, choices);
            const std::lock_guard lock(savedMutex);
            savedFiles.insert(file);
            return result;
        };
        controller.setRowTagAccess(watched);
    }
    bool wasSaved(int i) {
        const std::lock_guard lock(savedMutex);
        return savedFiles.count(pathOf(name(i))) != 0;
    }
    int measuredCells() const {
        int count = 0;
        for (int row = 0; row < list.rowCount(); ++row)
            count += list.bpm(row).state == BpmState::Measured ? 1 : 0;
        return count;
    }

    std::atomic<int> savesStarted{0};
    std::mutex savedMutex;
    std::set<QString> savedFiles;
};

// A user who unchecks a file while a long job runs, to protect it, is obeyed: the check
// mark counts as it is when the file's turn comes, for Save BPM and Detect BPM alike.
TEST_F(LibraryJob, ARowUncheckedWhileTheJobRunsIsNeitherWrittenNorMeasured) {
    writeSongs(8);
    options.ParallelAnalyses = 1;
    watchTags(0, 60);
    scan(folder());
    for (int row = 0; row < list.rowCount(); ++row)
        list.setCell(row, FileListModel::Bpm, QStringLiteral("128"));

    controller.saveBpm();
    ASSERT_TRUE(spinUntil([&] { return savesStarted.load() >= 1; }));
    list.setChecked(7, false);
    controller.waitForJob();
    EXPECT_TRUE(wasSaved(6));
    EXPECT_FALSE(wasSaved(7));
    EXPECT_EQ(ReadRowTag((dir.path() / name(7)).string()).bpm, "");
    EXPECT_FALSE(view.summaries.back().stopped);

    audio.delayMs = 40;
    measuredRows.clear();
    controller.detectBpm();
    ASSERT_TRUE(spinUntil([&] { return !measuredRows.empty(); }));
    list.setChecked(6, false);
    controller.waitForJob();
    EXPECT_EQ(measuredRows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(view.summaries.back().total, 6);
    EXPECT_FALSE(view.summaries.back().stopped);
}

// While a save failure's box is open, no further file is started: the user may want to
// stop the job before anything else is written.
TEST_F(LibraryJob, NoFileIsStartedWhileASaveFailureBoxIsOpen) {
    writeSongs(10);
    watchTags(0, 30, {pathOf(name(1))});
    scan(folder());
    for (int row = 0; row < list.rowCount(); ++row)
        list.setCell(row, FileListModel::Bpm, QStringLiteral("128"));

    int startedWhenOpened = -1;
    int startedWhenClosed = -1;
    view.onBox = [&] {
        startedWhenOpened = savesStarted.load();
        QThread::msleep(300); // the user reads the box
        startedWhenClosed = savesStarted.load();
    };
    controller.saveBpm();
    controller.waitForJob();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(startedWhenClosed, startedWhenOpened);
    EXPECT_LE(startedWhenOpened, 4); // the failed file and those already in hand
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(wasSaved(i), i != 1) << i;
}

// The first tempo shows while the folder is still being listed, and a scan stopped then
// keeps what it measured.
TEST_F(LibraryJob, RowsAreMeasuredAsTheyAreListed) {
    writeSongs(60);
    options.AutoScan = true;
    options.ParallelAnalyses = 1;
    watchTags(15, 0); // a slow disk: the listing takes about a second
    audio.delayMs = 20;
    controller.scanFolder(folder());
    ASSERT_TRUE(spinUntil([&] { return measuredCells() > 0; }));
    EXPECT_LT(list.rowCount(), 60);
    controller.stop();
    controller.waitForJob();
    EXPECT_TRUE(view.summaries.back().stopped);
    // The tags read by then are listed; what was measured stays, the rest is not measured.
    EXPECT_GT(measuredCells(), 0);
    EXPECT_LT(measuredCells(), 30);
}

// With the setting on, a job never waits for a box: every failure is in the problems
// list and in its row's tool tip, with the reason in words, and the job runs to the end.
TEST_F(LibraryJob, FailuresAreListedWithTheirReasonsInsteadOfBoxes) {
    writeSongs(6);
    for (const int i : {1, 4})
        audio.failFile(pathOf(name(i)).toStdString(), audio::kErrorFileFormat);
    watchTags(0, 0, {pathOf(name(2))});
    options.AutoScan = true;
    options.ListProblems = true;

    scan(folder());
    controller.saveBpm();
    controller.waitForJob();
    EXPECT_TRUE(view.boxes.empty());

    const std::vector<Problem>& problems = controller.problems().problems();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].path, pathOf(name(1)));
    EXPECT_EQ(problems[0].what, "Measuring the tempo");
    EXPECT_TRUE(problems[0].why.contains("not MP3 audio or a module"))
        << problems[0].why.toStdString();
    EXPECT_EQ(problems[1].path, pathOf(name(4)));
    EXPECT_EQ(problems[2].path, pathOf(name(2)));
    EXPECT_EQ(problems[2].what, "Saving the tag");
    EXPECT_TRUE(problems[2].why.contains("tag result 1280")) << problems[2].why.toStdString();
    const QString tip =
        list.data(list.index(2, FileListModel::Filename), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("Saving the tag failed: ")) << tip.toStdString();

    const QString text = controller.problems().toText();
    EXPECT_TRUE(text.startsWith("File\tWhat failed\tWhy\n"));
    EXPECT_EQ(text.count('\n'), 4);

    // The same files failing the same way again keep one entry each.
    controller.detectBpm();
    controller.waitForJob();
    EXPECT_EQ(controller.problems().count(), 3);

    // A new folder starts a new list.
    scan(folder());
    EXPECT_EQ(controller.problems().count(), 2);
}

// "Include subfolders": the rows are the tree's MP3s as `scan -r` lists them, a folder
// reached twice through a link once, and Save covers all of them.
TEST_F(LibraryJob, IncludeSubfoldersListsTheWholeTreeOnce) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() / "A" / "deep");
    fs::create_directories(dir.path() / "B");
    writeFile("top.mp3", SmallMp3());
    writeFile("A/a.mp3", SmallMp3());
    writeFile("A/deep/d.mp3", SmallMp3());
    writeFile("B/b.mp3", SmallMp3());
    fs::create_directory_symlink(dir.path() / "A", dir.path() / "B" / "again");
    fs::create_directory_symlink(dir.path(), dir.path() / "A" / "up");

    options.IncludeSubfolders = true;
    scan(folder());
    QStringList expected;
    for (const QString& path : Mp3PathsUnder(folder()).files)
        expected << path;
    EXPECT_EQ(column(FileListModel::Filepath), expected);
    EXPECT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.cell(0, FileListModel::Filepath), pathOf("top.mp3"));

    for (int row = 0; row < list.rowCount(); ++row)
        list.setCell(row, FileListModel::Bpm, QStringLiteral("99"));
    controller.saveBpm();
    controller.waitForJob();
    for (const char* file : {"top.mp3", "A/a.mp3", "A/deep/d.mp3", "B/b.mp3"})
        EXPECT_EQ(ReadRowTag((dir.path() / file).string()).bpm, "99") << file;

    options.IncludeSubfolders = false;
    scan(folder());
    EXPECT_EQ(list.rowCount(), 1);
}

// "Only files without a BPM": rows whose tag holds one are listed unchecked and are not
// measured, so a second visit after a full save measures nothing.
TEST_F(LibraryJob, ASecondVisitWithOnlyFilesWithoutABpmMeasuresNothing) {
    writeSongs(5);
    options.AutoScan = true;
    options.OnlyMissingBpm = true;
    scan(folder());
    EXPECT_EQ(measuredRows.size(), 5u);
    controller.saveBpm();
    controller.waitForJob();

    measuredRows.clear();
    writeFile("new.mp3", SmallMp3());
    scan(folder());
    ASSERT_EQ(list.rowCount(), 6);
    EXPECT_EQ(measuredRows.size(), 1u);
    EXPECT_EQ(list.cell(measuredRows[0], FileListModel::Filename), "new.mp3");
    EXPECT_EQ(list.checkedCount(), 1);
    EXPECT_EQ(list.cell(1, FileListModel::TagBpm), "120"); // song100, after new.mp3

    controller.saveBpm();
    controller.waitForJob();
    measuredRows.clear();
    scan(folder());
    EXPECT_TRUE(measuredRows.empty());
    EXPECT_EQ(list.checkedCount(), 0);
}
