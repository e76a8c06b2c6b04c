#include "app/folder_pane.h"
#include "app/folder_tree_model.h"
#include "platform/directory_listing.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>

namespace cadmira::app {
namespace {

class FolderPaneTest : public testing::Test {
protected:
    FolderPaneTest() : root_(QString::fromStdString(temp_.path().string())) {
        QDir(root_).mkpath(QStringLiteral("music/house"));
        QDir(root_).mkpath(QStringLiteral(".hidden"));
        QFile file(root_ + QStringLiteral("/song.mp3"));
        file.open(QIODevice::WriteOnly);
    }

    QStringList TreeChildren(const QString& folder) {
        QTreeView* tree = pane_.ShellTreeView1();
        pane_.selectFolder(folder);
        const QModelIndex current = tree->currentIndex();
        tree->expand(current);
        EXPECT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(current) >= 2; }, 3000));
        QStringList names;
        for (int row = 0; row < tree->model()->rowCount(current); ++row)
            names << tree->model()->index(row, 0, current).data().toString();
        names.sort();
        return names;
    }

    testsupport::TempDir temp_;
    QString root_;
    FolderPane pane_;
};

TEST_F(FolderPaneTest, SelectingAFolderUpdatesTheComboBoxAndReportsThePath) {
    QSignalSpy changed(&pane_, &FolderPane::folderChanged);
    const QString house = root_ + QStringLiteral("/music/house");
    ASSERT_TRUE(pane_.selectFolder(house));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toString(), house);
    EXPECT_EQ(pane_.selectedFolderPath(), house);
    QComboBox* combo = pane_.ShellComboBox1();
    EXPECT_EQ(combo->currentText(), QDir::toNativeSeparators(house));
    // The combo box lists the folders above, root first.
    EXPECT_EQ(combo->itemData(0).toString(), QDir::rootPath());
    EXPECT_EQ(combo->itemData(combo->count() - 2).toString(), root_ + QStringLiteral("/music"));

    // Picking a folder above in the combo box selects it in the tree.
    emit combo->activated(combo->count() - 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toString(), root_ + QStringLiteral("/music"));
    EXPECT_EQ(pane_.ShellTreeView1()->currentIndex().data().toString(), QStringLiteral("music"));
}

TEST_F(FolderPaneTest, ATypedPathIsSelectedAndAWrongOneIsUndone) {
    QSignalSpy changed(&pane_, &FolderPane::folderChanged);
    QComboBox* combo = pane_.ShellComboBox1();
    combo->setEditText(root_ + QStringLiteral("/music"));
    emit combo->lineEdit()->returnPressed();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(pane_.selectedFolderPath(), root_ + QStringLiteral("/music"));

    for (const QString& wrong :
         {root_ + QStringLiteral("/nowhere"), root_ + QStringLiteral("/song.mp3")}) {
        combo->setEditText(wrong);
        emit combo->lineEdit()->returnPressed();
        EXPECT_EQ(changed.count(), 1) << wrong.toStdString();
        EXPECT_EQ(combo->currentText(), QDir::toNativeSeparators(root_ + QStringLiteral("/music")));
    }
}

TEST_F(FolderPaneTest, TheTreeShowsFoldersOnlyHiddenOnesIncluded) {
    EXPECT_EQ(TreeChildren(root_), QStringList({".hidden", "music"}));
}

// A folder whose name is not UTF-8 is in the tree, and selecting it hands the jobs
// the name's own bytes.
TEST_F(FolderPaneTest, FoldersWhoseNamesAreNotUtf8AreShownAndReached) {
    const std::string latin1 = "caf\xE9";
    std::filesystem::create_directory(temp_.path() / latin1);
    EXPECT_EQ(TreeChildren(root_), QStringList({".hidden", QStringLiteral("caf\uFFFD"), "music"}));
    QSignalSpy changed(&pane_, &FolderPane::folderChanged);
    const QString path = platform::DecodeFileName((temp_.path() / latin1).native());
    ASSERT_TRUE(pane_.selectFolder(path));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(platform::EncodeFileName(pane_.selectedFolderPath()).toStdString(),
              (temp_.path() / latin1).native());
}

// A folder made while the tree shows its parent appears when the parent is opened again.
TEST_F(FolderPaneTest, AFolderIsListedAgainWhenItIsOpenedAgain) {
    EXPECT_EQ(TreeChildren(root_), QStringList({".hidden", "music"}));
    QTreeView* tree = pane_.ShellTreeView1();
    QDir(root_).mkpath(QStringLiteral("new"));
    tree->collapse(tree->currentIndex());
    EXPECT_EQ(TreeChildren(root_), QStringList({".hidden", "music", "new"}));
}

// An open folder is watched: folders made in it or removed from it by other programs
// appear and go without the user doing anything. A selected folder that goes leaves
// the folder above it selected, reported once the removal is over.
TEST_F(FolderPaneTest, FoldersThatComeAndGoWhileOpenAppearAndGo) {
    EXPECT_EQ(TreeChildren(root_), QStringList({".hidden", "music"}));
    QTreeView* tree = pane_.ShellTreeView1();
    const QModelIndex folder = tree->currentIndex();
    const auto children = [&] {
        QStringList names;
        for (int row = 0; row < tree->model()->rowCount(folder); ++row)
            names << tree->model()->index(row, 0, folder).data().toString();
        return names;
    };
    QDir(root_).mkpath(QStringLiteral("new"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return children().contains("new"); }, 5000))
        << children().join(',').toStdString();

    ASSERT_TRUE(pane_.selectFolder(root_ + QStringLiteral("/music/house")));
    QSignalSpy changed(&pane_, &FolderPane::folderChanged);
    ASSERT_TRUE(QDir(root_ + QStringLiteral("/music")).removeRecursively());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !children().contains("music"); }, 5000));
    EXPECT_EQ(pane_.selectedFolderPath(), root_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 1000));
    EXPECT_EQ(changed.takeFirst().at(0).toString(), root_);
}

// A folder made since its parent was listed is found by its path at once, before the
// tree has seen the change.
TEST_F(FolderPaneTest, AFolderMadeJustNowIsSelectedByItsPath) {
    EXPECT_EQ(TreeChildren(root_), QStringList({".hidden", "music"}));
    QDir(root_).mkpath(QStringLiteral("fresh"));
    EXPECT_TRUE(pane_.selectFolder(root_ + QStringLiteral("/fresh")));
    EXPECT_EQ(pane_.selectedFolderPath(), root_ + QStringLiteral("/fresh"));
}

TEST_F(FolderPaneTest, ARightClickSelectsTheFolderUnderTheMouse) {
    pane_.resize(185, 400);
    pane_.show();
    TreeChildren(root_); // opens the folder and waits for its rows
    QTreeView* tree = pane_.ShellTreeView1();
    const QModelIndex music =
        static_cast<FolderTreeModel*>(tree->model())->index(root_ + QStringLiteral("/music"));
    ASSERT_TRUE(music.isValid());
    tree->scrollTo(music);
    QSignalSpy changed(&pane_, &FolderPane::folderChanged);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualRect(music).center());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(pane_.selectedFolderPath(), root_ + QStringLiteral("/music"));
}

TEST_F(FolderPaneTest, TheInitialSelectionIsTheRootAndIsReported) {
    QSignalSpy changed(&pane_, &FolderPane::folderChanged);
    pane_.selectInitialFolder();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toString(), QDir::rootPath());
}

} // namespace
} // namespace cadmira::app
