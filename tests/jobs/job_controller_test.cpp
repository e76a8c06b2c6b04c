/*
 * Sends scan, detect, save, refresh and stop requests to a job controller and checks what they
 * leave in the list and in the recording view. The plain tests request a job, block in waitForJob
 * and then read the cells, measuredRows and summaries. The interruption tests instead spin the
 * event loop until the job is visibly under way and then make a second request, with audio.delayMs
 * stretching the measurements so that it arrives in time. The fixture turns auto scan off, so a
 * scan fills in no tempo unless the test turns it on. A scan leaves its rows checked, which the
 * detect tests build on.
 */
#include "job_fixture.h"

#include "jobs/mp3_files.h"

#include <optional>
#include <sstream>

using namespace cadmira;
using namespace cadmira::jobs;
using cadmira::jobs::testing::JobFixture;

TEST(Mp3Names, OnlyTheMp3ExtensionInAnyCase) {
    struct Case {
        const char* name;
        bool listed;
    };
    // The name must end in a dot and mp3, with nothing needed before the dot. The last name looks
    // like a.mp3, but its p is the Cyrillic letter U+0440, so it must not match.
    const Case cases[] = {
        {"a.mp3", true},      {"B.MP3", true},
        {"c.Mp3", true},      {".mp3", true},
        {"a.mp3.bak", false}, {"a.mp2", false},
        {"mp3", false},       {"a.mp", false},
        {"a.mp33", false},    {"a.m\u0440\u0033", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsMp3Name(QString::fromUtf8(c.name)), c.listed) << c.name;
}

using ScanJob = JobFixture;

TEST_F(ScanJob, ListsTheMp3EntriesAsCheckedRows) {
    for (const char* name :
         {"b.mp3", "A.MP3", ".hidden.mp3", "notes.txt", "x.mp3.bak", "with space 'q' \"dq\".mp3"})
        writeFile(name);
    // A directory and a file without bytes still get rows: for names like these the listing goes
    // by the extension, not by what the entry is or holds.
    std::filesystem::create_directory(dir / "folder.mp3");
    writeFile("empty.mp3", "");

    scan(folder());

    EXPECT_EQ(column(FileListModel::Filename),
              QStringList({".hidden.mp3", "A.MP3", "b.mp3", "empty.mp3", "folder.mp3",
                           "with space 'q' \"dq\".mp3"}));
    EXPECT_EQ(column(FileListModel::Filepath)[2], pathOf("b.mp3"));
    EXPECT_EQ(list.checkedCount(), list.rowCount());
    for (int row = 0; row < list.rowCount(); ++row)
        EXPECT_EQ(list.cell(row, FileListModel::Bpm), ""); // auto scan is off
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(ScanJob, FolderWithoutPathOrWithoutFilesListsNothing) {
    writeFile("a.mp3");
    // One row is listed first, so that the empty list after the next scan shows that the old row
    // was removed.
    scan(folder());
    ASSERT_EQ(list.rowCount(), 1);
    scan(QString()); // a tree item without a file-system path
    EXPECT_EQ(list.rowCount(), 0);
    scan(folder() + "/missing");
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(ScanJob, AutoScanMeasuresEveryNewRowAndReportsFilesThatDoNotLoad) {
    options.AutoScan = true;
    writeFile("a.mp3");
    writeFile("broken.mp3");
    audio.failFile(pathOf("broken.mp3").toStdString(), audio::kErrorFileFormat);

    scan(folder());

    ASSERT_EQ(list.rowCount(), 2);
    // A file that fails to load is still reported as a measured row. Its state, checked below, is
    // what tells its 0 from a tempo.
    EXPECT_EQ(measuredRows, (std::vector<int>{0, 1}));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].path, pathOf("broken.mp3"));
    EXPECT_EQ(view.boxes[0].code, audio::kErrorFileFormat);
    EXPECT_EQ(list.cell(0, FileListModel::Bpm), "120");
    EXPECT_EQ(list.cell(1, FileListModel::Bpm), "0"); // never the previous file's value
    EXPECT_EQ(list.bpm(1).state, BpmState::Failed);
    EXPECT_EQ(list.data(list.index(1, FileListModel::Bpm), Qt::ToolTipRole).toString(),
              "Could not be loaded: not MP3 audio or a module (audio error code 41)");
    ASSERT_EQ(view.summaries.size(), 1u);
    EXPECT_EQ(view.summaries[0].failed, 1);
    // Every channel the measurements opened is released again.
    EXPECT_TRUE(audio.openHandles().empty());
}

TEST_F(ScanJob, TheTreesFirstRequestIsLeftSuspendedTheNextOneScans) {
    writeFile("a.mp3");
    // This entry point treats its first call specially, unlike scanFolder, which the other tests
    // use. The suspended request still counts as a job and waitForJob still returns, so the second
    // call brings jobCount to 2.
    controller.treeSelectionChanged(folder()); // the tree filling itself at start-up
    controller.waitForJob();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(controller.jobCount(), 1);

    controller.treeSelectionChanged(folder()); // the user's first choice
    controller.waitForJob();
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(controller.jobCount(), 2);
}

TEST_F(ScanJob, AnotherFolderDuringAScanReplacesTheRows) {
    const std::filesystem::path other = dir / "other";
    std::filesystem::create_directory(other);
    for (int i = 0; i < 30; ++i)
        writeFile("first" + std::to_string(100 + i) + ".mp3");
    writeFile("other/second.mp3");
    options.AutoScan = true;
    audio.delayMs = 10;

    controller.scanFolder(folder());
    // Two listed rows show that the first scan is running before the second folder is requested.
    ASSERT_TRUE(spinUntil([&] { return list.rowCount() >= 2; }));
    controller.scanFolder(platform::DecodeFileName(other.native()));
    controller.waitForJob();

    EXPECT_EQ(column(FileListModel::Filename), QStringList({"second.mp3"}));
    // The count includes the measurement of second.mp3, so staying under 30 means the first scan
    // measured at most 28 of its 30 files.
    EXPECT_LT(measuredRows.size(), 30u); // the first scan stopped early
}

using DetectJob = JobFixture;

TEST_F(DetectJob, AsTheFirstRequestItRunsAtOnceOnAnEmptyList) {
    // A detect request is not held back when it comes first, as the tree's is. With no rows it
    // still runs and counts as a job, but measures nothing.
    controller.detectBpm();
    controller.waitForJob();
    EXPECT_EQ(controller.jobCount(), 1);
    EXPECT_TRUE(measuredRows.empty());
    controller.saveBpm();
    controller.waitForJob();
    EXPECT_EQ(controller.jobCount(), 2);
}

TEST_F(DetectJob, MeasuresCheckedRowsOnly) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        writeFile(name);
    audio::FakeAudio::FileScript measured;
    measured.bpm = 98.456f;
    audio.scriptFile(pathOf("a.mp3").toStdString(), measured);
    scan(folder());
    list.setChecked(1, false);
    // A marker text in the unchecked row would be overwritten if the job wrote to that cell at
    // all.
    list.setCell(1, FileListModel::Bpm, "untouched");

    controller.detectBpm();
    controller.waitForJob();

    EXPECT_EQ(measuredRows, (std::vector<int>{0, 2}));
    EXPECT_EQ(list.cell(1, FileListModel::Bpm), "untouched");
    // 98.456 is rounded to two decimals, while a whole tempo is shown without any: c.mp3 has no
    // script and gives 120.
    EXPECT_EQ(list.cell(0, FileListModel::Bpm), "98.46");
    EXPECT_EQ(list.cell(2, FileListModel::Bpm), "120");
}

TEST_F(DetectJob, MeasuresWithinTheUsersBpmRange) {
    writeFile("a.mp3");
    scan(folder());
    // The range word of the last measurement (its third argument).
    auto rangeWord = [this] {
        std::string args;
        // Later matches overwrite earlier ones, so the newest measurement is the one examined even
        // though earlier cases have logged theirs.
        for (const auto& call : audio.calls())
            if (call.name == "FX_BPM_DecodeGet")
                args = call.args;
        std::stringstream fields(args);
        std::string field;
        // The third read leaves the third field in place. If no measurement was logged, the field
        // is empty and std::stoul throws, so a missing call cannot pass for the expected word 0.
        for (int i = 0; i < 3; ++i)
            std::getline(fields, field, ',');
        return std::stoul(field);
    };
    struct Case {
        int min, max;
        std::uint32_t word;
    };
    const Case cases[] = {
        {0, 0, 0}, // the estimator's own range
        {70, 140, audio::bpmRangeWord(70, 140)},
        {118, 122, audio::bpmRangeWord(118, 122)},
        {140, 70, 0}, // no range: never a failure on every file
        {10, 140, 0},
    };
    // The options change between jobs on the same controller, so each detect job has to use the
    // range as it stands when requested.
    for (const Case& c : cases) {
        options.MinBpm = c.min;
        options.MaxBpm = c.max;
        controller.detectBpm();
        controller.waitForJob();
        EXPECT_EQ(rangeWord(), c.word) << c.min << "-" << c.max;
    }
}

TEST_F(DetectJob, AnUncertainTempoIsMarkedAndNamesTheOtherLikelyOne) {
    for (const char* name : {"sure.mp3", "unsure.mp3", "outside.mp3"})
        writeFile(name);
    // The sure and unsure files differ only in confidence, 0.95 against 0.55. Both have 64 as the
    // alternative, so having an alternative is not enough to mark a cell.
    audio::FakeAudio::FileScript sure;
    sure.bpm = 128.0f;
    sure.bpmConfidence = 0.95f;
    sure.bpmAlternative = 64.0f;
    audio::FakeAudio::FileScript unsure = sure;
    unsure.bpmConfidence = 0.55f;
    audio::FakeAudio::FileScript outside = sure; // no level within the range
    outside.bpmConfidence = 0.0f;
    outside.bpmAlternative = 0.0f;
    audio.scriptFile(pathOf("outside.mp3").toStdString(), outside);
    audio.scriptFile(pathOf("sure.mp3").toStdString(), sure);
    audio.scriptFile(pathOf("unsure.mp3").toStdString(), unsure);
    scan(folder());
    controller.detectBpm();
    controller.waitForJob();

    auto cellData = [this](int row, int role) {
        return list.data(list.index(row, FileListModel::Bpm), role);
    };
    // Rows are in name order, not in the order the files were written. This pins rows 0, 1 and 2
    // to outside, sure and unsure for the checks below.
    EXPECT_EQ(column(FileListModel::Filename),
              QStringList({"outside.mp3", "sure.mp3", "unsure.mp3"}));
    // Uncertainty does not alter the cell text; it shows only through UncertainRole and the tool
    // tip.
    EXPECT_EQ(column(FileListModel::Bpm), QStringList({"128", "128", "128"}));
    EXPECT_TRUE(cellData(0, FileListModel::UncertainRole).toBool());
    EXPECT_EQ(cellData(0, Qt::ToolTipRole).toString(),
              "Uncertain: no tempo of this music lies within the BPM range");
    EXPECT_FALSE(cellData(1, FileListModel::UncertainRole).toBool());
    EXPECT_EQ(cellData(1, Qt::ToolTipRole).toString(), "128");
    EXPECT_TRUE(cellData(2, FileListModel::UncertainRole).toBool());
    EXPECT_EQ(cellData(2, Qt::ToolTipRole).toString(), "Uncertain: could also be 64 BPM");
    // Only the tempo cell is marked; a text put there by hand is no measurement.
    EXPECT_FALSE(
        list.data(list.index(2, FileListModel::Title), FileListModel::UncertainRole).toBool());
    list.setCell(2, FileListModel::Bpm, QStringLiteral("130"));
    EXPECT_FALSE(cellData(2, FileListModel::UncertainRole).toBool());
}

TEST_F(DetectJob, DetectDuringDetectStartsAgainFromRowZero) {
    constexpr int kRows = 30;
    for (int i = 0; i < kRows; ++i)
        writeFile("f" + std::to_string(100 + i) + ".mp3");
    scan(folder());
    audio.delayMs = 40;

    controller.detectBpm();
    ASSERT_TRUE(spinUntil([&] { return !measuredRows.empty(); }));
    controller.detectBpm();
    controller.waitForJob();

    // The first pass stopped after the rows in hand, the second measured all rows.
    ASSERT_EQ(view.summaries.size(), 3u); // the scan, then both passes
    EXPECT_TRUE(view.summaries[1].stopped);
    EXPECT_FALSE(view.summaries[2].stopped);
    // How many rows the first pass finishes depends on timing, so the expected sequence is built
    // from its own report.
    const auto first = static_cast<std::size_t>(view.summaries[1].done);
    ASSERT_EQ(measuredRows.size(), first + kRows);
    EXPECT_LT(first, static_cast<std::size_t>(kRows));
    // If the first pass finished 3 rows, measuredRows holds 0, 1, 2 and then 0 to 29, 33 entries
    // in all: index 3 maps back to row 0.
    for (std::size_t i = 0; i < measuredRows.size(); ++i)
        EXPECT_EQ(measuredRows[i], static_cast<int>(i < first ? i : i - first));
}

TEST_F(DetectJob, RefreshDuringAJobRescansAndDropsMeasuredValues) {
    for (int i = 0; i < 6; ++i)
        writeFile("f" + std::to_string(i) + ".mp3");
    scan(folder());
    audio.delayMs = 10;
    controller.detectBpm();
    ASSERT_TRUE(spinUntil([&] { return !measuredRows.empty(); }));
    // The rescan builds new rows, so this cleared mark is lost along with the measured values and
    // all six rows end up checked.
    list.setChecked(5, false);

    controller.refresh();
    controller.waitForJob();

    EXPECT_EQ(list.rowCount(), 6);
    EXPECT_EQ(list.checkedCount(), 6);
    EXPECT_EQ(column(FileListModel::Bpm), QStringList(6, QString()));
}

TEST_F(DetectJob, RefreshOfAnEmptyListDoesNothing) {
    // Scanning the still empty folder gives the controller a folder to go back to, so the refresh
    // does nothing because the list is empty. The scan at the end shows that late.mp3 could have
    // been found.
    scan(folder());
    writeFile("late.mp3");
    controller.refresh();
    controller.waitForJob();
    EXPECT_EQ(list.rowCount(), 0);
    scan(folder());
    EXPECT_EQ(list.rowCount(), 1);
}

TEST_F(DetectJob, ARequestWhileItsMessageBoxIsOpenStartsOnceTheJobHasEnded) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        writeFile(name);
    scan(folder());
    audio.failFile(pathOf("a.mp3").toStdString());
    // The second pass fails on a.mp3 too and opens another box. Without this flag every box would
    // request a further job and the test would not settle.
    bool askedAgain = false;
    view.onBox = [&] {
        if (!askedAgain) {
            askedAgain = true;
            controller.detectBpm(); // the user asks again while the box is open
        }
    };

    controller.detectBpm();
    ASSERT_TRUE(spinUntil([&] { return askedAgain; }));
    // The scan and the first detect pass make two summaries. Only after them does the job
    // requested from inside the box begin.
    ASSERT_TRUE(spinUntil([&] { return view.summaries.size() >= 2; }));
    controller.waitForJob();

    // First pass: row 0 (the box), then the rows already at work, stopped. Second
    // pass: all three rows.
    ASSERT_GE(measuredRows.size(), 4u);
    EXPECT_EQ(measuredRows.front(), 0);
    // The first pass may report one row or more, so only the last three entries are sure to belong
    // to the second pass.
    EXPECT_EQ(std::vector<int>(measuredRows.end() - 3, measuredRows.end()),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(controller.jobCount(), 3); // the scan and the two detect jobs
}

TEST_F(DetectJob, AStopFromInsideItsMessageBoxEndsTheJobAfterTheBox) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        writeFile(name);
    scan(folder());
    audio.failFile(pathOf("a.mp3").toStdString());
    audio.delayMs = 20;
    // An optional tells a stop that returned false from a box that never opened; a plain bool
    // starting as false would hide the difference.
    std::optional<bool> stoppedInside;
    view.onBox = [&] {
        // The window closing while the box is open: the job cannot end before the
        // box does, so the stop is only requested.
        stoppedInside = controller.stopAndWait();
    };
    bool ended = false;
    QObject::connect(&controller, &JobController::jobEnded, [&] { ended = true; });

    controller.detectBpm();
    // The end is awaited by running the event loop, since the stop made inside the box returned
    // before the job was over.
    ASSERT_TRUE(spinUntil([&] { return ended; }));

    EXPECT_EQ(stoppedInside, std::optional<bool>(false));
    // The row in hand and those already at work, then the stop.
    ASSERT_FALSE(measuredRows.empty());
    EXPECT_EQ(measuredRows.front(), 0);
    EXPECT_EQ(list.cell(0, FileListModel::Bpm), "0");
    EXPECT_FALSE(controller.isBusy());
}

TEST_F(DetectJob, StoppingServesTheJobsPendingRequests) {
    for (int i = 0; i < 4; ++i)
        writeFile("f" + std::to_string(i) + ".mp3");
    scan(folder());
    audio.failFile(pathOf("f0.mp3").toStdString());
    audio.delayMs = 20;

    // No event loop runs here: the box and the cell writes are served by the wait.
    controller.detectBpm();
    // Called outside a box, the same stop can wait for the job to finish, and so returns true.
    EXPECT_TRUE(controller.stopAndWait());
    EXPECT_LE(measuredRows.size(), 1u);
    EXPECT_FALSE(controller.isBusy());
}

TEST_F(DetectJob, CheckCommandsFollowTheRows) {
    for (const char* name : {"a.mp3", "b.mp3"})
        writeFile(name);
    scan(folder());
    controller.unselectAll();
    EXPECT_EQ(list.checkedCount(), 0);
    controller.invert();
    EXPECT_EQ(list.checkedCount(), 2);
    // One mark is cleared first, so that selectAll has to change the count from 1 to 2.
    list.setChecked(0, false);
    controller.selectAll();
    EXPECT_EQ(list.checkedCount(), 2);
}
