#pragma once
// The left pane of the main window: the folder combo box above the folder tree, kept in
// step. The tree shows folders only (hidden ones too) from the file system's root, by
// the same file-name bytes the jobs use (folder_tree_model.h); the combo box shows the
// selected folder and the folders above it, and takes a typed path.
//
// folderChanged is the tree's change event: it fires for every new selection, the first
// one made by selectInitialFolder() included (the window's job controller decides that
// the first one starts no scan). When the selected folder is removed from the disk the
// tree selects the folder above it, and folderChanged reports that folder once the
// removal is over, so the list shows what the tree does.

#include <QDeadlineTimer>
#include <QString>
#include <QWidget>

class QComboBox;
class QModelIndex;
class QTimer;
class QTreeView;

namespace cadmira::app {

class FolderTreeModel;

class FolderPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 185;
    static constexpr int kIndent = 19;

    explicit FolderPane(QWidget* parent = nullptr);

    // Selects the tree's root, as the tree does when it is first filled, and opens the
    // tree down to the user's home folder so that it is in sight.
    void selectInitialFolder();
    // Selects the folder at `path` in the tree (and so in the combo box). False when it
    // is not an existing folder.
    bool selectFolder(const QString& path);
    // The file-system path of the folder the combo box shows; empty when the selected
    // item has none.
    [[nodiscard]] QString selectedFolderPath() const { return selectedPath_; }

    [[nodiscard]] QComboBox* ShellComboBox1() const { return combo_; }
    [[nodiscard]] QTreeView* ShellTreeView1() const { return tree_; }

signals:
    void folderChanged(const QString& path);
    // A path typed in the combo box that is not a folder, in words for the status bar.
    void pathRefused(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShellTreeView1Change(const QModelIndex& current);
    void fillComboBox(const QModelIndex& current);
    void comboBoxActivated(int item);
    void pathTyped();
    void scrollToCurrent();
    void foldersRemoved(const QModelIndex& parent, int first, int last);

    FolderTreeModel* model_ = nullptr;
    QComboBox* combo_ = nullptr;
    QTreeView* tree_ = nullptr;
    QString selectedPath_;
    static constexpr int kScrollSettleMs = 50;
    static constexpr int kFollowSelectionMs = 2000;
    QTimer* scrollTimer_ = nullptr;
    QDeadlineTimer scrollDeadline_; // expired: the tree does not follow the selection
    bool quiet_ = false;            // a selection change that starts no scan
};

} // namespace cadmira::app
