/*
 * Exercises the job list's table model by itself, with no controller or view. The tests add rows,
 * then compare what the direct accessors report with what a view would get through data, flags and
 * setData, so both routes must agree on one state. Signal spies attached partway through count
 * only the changes made after them, which fixes how often the model announces a change as well as
 * the result.
 */
#include "jobs/file_list_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using cadmira::jobs::FileListModel;

namespace {

// Appends rows named file0.mp3, file1.mp3 and so on. They start unchecked, so a test sets just the
// marks it needs.
FileListModel& withRows(FileListModel& model, int count) {
    for (int i = 0; i < count; ++i)
        model.addRow(QStringLiteral("file%1.mp3").arg(i));
    return model;
}

} // namespace

TEST(FileListModel, RowsHoldCaptionCellsAndCheckState) {
    FileListModel model;
    EXPECT_EQ(model.headerData(FileListModel::TagBpm, Qt::Horizontal).toString(), "Tag BPM");
    EXPECT_EQ(model.columnCount(), 6);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &FileListModel::listChanged);

    const int row = model.addRow(QStringLiteral("a b.mp3"));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_FALSE(model.isChecked(row));
    model.setCell(row, FileListModel::Filepath, QStringLiteral("/m/a b.mp3"));
    model.setChecked(row, true);

    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "a b.mp3");
    EXPECT_EQ(model.cell(0, FileListModel::Filepath), "/m/a b.mp3");
    EXPECT_EQ(model.cell(0, FileListModel::Bpm), "");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
              Qt::Checked);
    // Only column 0 carries a check mark. The other columns return an invalid value, not
    // Qt::Unchecked, because a view draws an empty box for the latter.
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);
    // Three calls changed the model, but setCell does not emit listChanged, so the count is 2 and
    // not 3.
    EXPECT_EQ(changed.count(), 2); // the row added, the check mark set
    EXPECT_EQ(model.checkedCount(), 1);

    // Out-of-range access is harmless.
    model.setCell(5, 0, QStringLiteral("x"));
    model.setChecked(-1, true);
    EXPECT_EQ(model.cell(5, 0), "");
    EXPECT_FALSE(model.isChecked(9));
}

TEST(FileListModel, ViewToggleGoesThroughCheckState) {
    FileListModel model;
    withRows(model, 1);
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.isChecked(0));
    EXPECT_FALSE(model.setData(model.index(0, 2), QStringLiteral("x"), Qt::EditRole));
}

TEST(FileListModel, CheckCommandsChangeEveryRowAndInvertTwiceRestores) {
    FileListModel model;
    withRows(model, 4);
    model.setChecked(1, true);
    model.setChecked(3, true);
    QSignalSpy changed(&model, &FileListModel::listChanged);

    // Rows 1 and 3 are checked here, so the first inversion leaves 0 and 2 checked and the second
    // brings back 1 and 3.
    model.invertChecks();
    EXPECT_EQ(changed.count(), 4); // one change event per row
    EXPECT_TRUE(model.isChecked(0));
    EXPECT_FALSE(model.isChecked(1));
    model.invertChecks();
    EXPECT_FALSE(model.isChecked(0));
    EXPECT_TRUE(model.isChecked(1));
    EXPECT_TRUE(model.isChecked(3));
    EXPECT_EQ(model.checkedCount(), 2);

    model.checkAll();
    EXPECT_EQ(model.checkedCount(), 4);
    model.uncheckAll();
    EXPECT_EQ(model.checkedCount(), 0);

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.checkedCount(), 0);
    model.invertChecks(); // empty list: nothing
    EXPECT_EQ(model.rowCount(), 0);
}
