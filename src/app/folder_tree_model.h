#pragma once
// The folders of the file system as a tree for the folder pane: every folder,
// hidden ones and links to folders included, in the listing's order (names
// without regard to case). Folders are listed through the platform's directory
// listing, whose paths keep the file-name bytes as they are, so a folder whose
// name is not valid UTF-8 is shown (with U+FFFD for the bytes) and reached like
// any other. A folder is listed when it is first opened and listed again each
// time it is opened; while it is open, it is watched, so folders created in it or
// removed from it appear and go.

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace cadmira::app {

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The item of the folder at path (absolute, "/" separated), listing the
    // folders on the way; invalid when it is not a folder.
    QModelIndex index(const QString& path);
    using QAbstractItemModel::index;
    // The folder's path, as the jobs take it (file-name bytes kept).
    [[nodiscard]] QString filePath(const QModelIndex& index) const;
    [[nodiscard]] QIcon fileIcon(const QModelIndex& index) const;
    // The folder is listed again when it is next opened: folders that appeared
    // are added, vanished ones removed, the others kept with what is open below.
    void markStale(const QModelIndex& index);
    // The folder is open in the tree: a change in it lists it again. Only open folders
    // are watched, so a large collection costs the system only what the user sees.
    void watch(const QModelIndex& index);
    void unwatch(const QModelIndex& index);
    // A name or path as shown: bytes that are not UTF-8 as U+FFFD.
    [[nodiscard]] static QString shown(const QString& name);

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    void list(Node* node);
    // Stops watching the folder and every folder below it, before they go.
    void forget(Node* node);
    void folderChanged(const QString& path);
    void listChanged();

    std::unique_ptr<Node> root_;
    QIcon folderIcon_;
    QFileSystemWatcher* watcher_ = nullptr;
    QHash<QString, Node*> watched_;
    QSet<QString> changed_; // watched folders to list again
    QTimer* relist_ = nullptr;
};

} // namespace cadmira::app
