#include "app/folder_tree_model.h"

#include "platform/directory_listing.h"

#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace cadmira::app {

struct FolderTreeModel::Node {
    QString name; // as listed; "/" for the root
    QString path;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool listed = false;
};

namespace {

// The order of the listing: names without regard to case, then exactly.
constexpr int kRelistDelayMs = 250;

bool ListedBefore(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

} // namespace

// Bytes that are not UTF-8 are kept in names as lone surrogates; shown, they are U+FFFD.
QString FolderTreeModel::shown(const QString& name) {
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool pair =
            i + 1 < shown.size() && name[i].isHighSurrogate() && name[i + 1].isLowSurrogate();
        if (pair) {
            ++i;
            continue;
        }
        if (name[i].isSurrogate())
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

FolderTreeModel::FolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Node>()),
      folderIcon_(QFileIconProvider().icon(QFileIconProvider::Folder)) {
    root_->name = QStringLiteral("/");
    root_->path = QStringLiteral("/");
    watcher_ = new QFileSystemWatcher(this);
    // A folder that changes many times a second (a job saving the files in it) is
    // listed again a few times a second, not at every change.
    relist_ = new QTimer(this);
    relist_->setSingleShot(true);
    relist_->setInterval(kRelistDelayMs);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderTreeModel::folderChanged);
    connect(relist_, &QTimer::timeout, this, &FolderTreeModel::listChanged);
}

FolderTreeModel::~FolderTreeModel() = default;

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::indexOf(Node* node) const {
    if (node == nullptr)
        return {};
    if (node->parent == nullptr)
        return createIndex(0, 0, node);
    const auto& siblings = node->parent->children;
    const auto at = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& sibling) { return sibling.get() == node; });
    return createIndex(static_cast<int>(at - siblings.begin()), 0, node);
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    Node* node = nodeOf(parent);
    if (row >= static_cast<int>(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    Node* node = nodeOf(child);
    return node != nullptr ? indexOf(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return 1;
    return static_cast<int>(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex& /*parent*/) const {
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (node == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shown(node->name);
    case Qt::DecorationRole:
        return folderIcon_;
    case Qt::ToolTipRole:
        return shown(node->path);
    default:
        return {};
    }
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    // A folder not yet listed may hold folders: it shows that it can be opened.
    return node == nullptr || !node->listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    return node != nullptr && !node->listed;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    if (Node* node = nodeOf(parent); node != nullptr && !node->listed)
        list(node);
}

void FolderTreeModel::markStale(const QModelIndex& index) {
    if (Node* node = nodeOf(index))
        node->listed = false;
}

void FolderTreeModel::watch(const QModelIndex& index) {
    Node* node = nodeOf(index);
    if (node == nullptr || watched_.contains(node->path))
        return;
    // A name that is not UTF-8 cannot be handed to the watcher; such a folder is
    // still listed again when it is opened.
    if (watcher_->addPath(node->path))
        watched_.insert(node->path, node);
}

void FolderTreeModel::unwatch(const QModelIndex& index) {
    Node* node = nodeOf(index);
    if (node == nullptr || !watched_.contains(node->path))
        return;
    watched_.remove(node->path);
    watcher_->removePath(node->path);
}

void FolderTreeModel::forget(Node* node) {
    if (watched_.remove(node->path) > 0)
        watcher_->removePath(node->path);
    for (const auto& child : node->children)
        forget(child.get());
}

void FolderTreeModel::folderChanged(const QString& path) {
    changed_.insert(path);
    if (!relist_->isActive())
        relist_->start();
}

void FolderTreeModel::listChanged() {
    const QSet<QString> changed = std::exchange(changed_, {});
    for (const QString& path : changed) {
        // Looked up each time: listing one folder may remove another below it.
        Node* node = watched_.value(path, nullptr);
        if (node != nullptr && node->listed)
            list(node);
    }
}

void FolderTreeModel::list(Node* node) {
    std::vector<QString> names;
    if (const auto entries = platform::ListDirectory(node->path)) {
        for (const platform::DirectoryEntry& entry : *entries)
            if (entry.isDirectory)
                names.push_back(entry.name);
    }
    const bool first = !node->listed;
    node->listed = true;
    const QModelIndex parent = indexOf(node);
    // Both lists are in the listing's order: one walk keeps what stays (with
    // whatever is opened below it), removes what went and adds what came.
    std::size_t row = 0;
    for (const QString& name : names) {
        auto& children = node->children;
        while (row < children.size() && ListedBefore(children[row]->name, name)) {
            beginRemoveRows(parent, static_cast<int>(row), static_cast<int>(row));
            forget(children[row].get());
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(row));
            endRemoveRows();
        }
        if (row < children.size() && children[row]->name == name) {
            ++row;
            continue;
        }
        auto child = std::make_unique<Node>();
        child->name = name;
        child->path = platform::JoinPath(node->path, name);
        child->parent = node;
        beginInsertRows(parent, static_cast<int>(row), static_cast<int>(row));
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(row), std::move(child));
        endInsertRows();
        ++row;
    }
    if (row < node->children.size()) {
        beginRemoveRows(parent, static_cast<int>(row), static_cast<int>(node->children.size() - 1));
        for (std::size_t gone = row; gone < node->children.size(); ++gone)
            forget(node->children[gone].get());
        node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(row),
                             node->children.end());
        endRemoveRows();
    }
    if (first && names.empty())
        emit dataChanged(parent, parent); // the arrow goes
}

QModelIndex FolderTreeModel::index(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    Node* node = root_.get();
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (!node->listed)
            list(node);
        const auto find = [&] {
            return std::find_if(node->children.begin(), node->children.end(),
                                [&](const auto& c) { return c->name == part; });
        };
        auto child = find();
        if (child == node->children.end()) {
            // A folder made since the listing (its parent's change not yet seen, or
            // not watched while closed) is found by listing the parent again.
            list(node);
            child = find();
            if (child == node->children.end())
                return {};
        }
        node = child->get();
    }
    return indexOf(node);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node != nullptr ? node->path : QString();
}

QIcon FolderTreeModel::fileIcon(const QModelIndex& index) const {
    return index.isValid() ? folderIcon_ : QIcon();
}

} // namespace cadmira::app
