#include "app/folder_pane.h"

#include "app/folder_tree_model.h"
#include "app/start_folder.h"
#include "platform/directory_listing.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace cadmira::app {

FolderPane::FolderPane(QWidget* parent) : QWidget(parent) {
    // Only the folders open in the tree are watched for folders that come and go:
    // watching every folder of a large collection would cost the system dearly.
    model_ = new FolderTreeModel(this);
    // Connected before the tree's own handler, which would move the selection to a
    // neighbour of the folder that goes.
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &FolderPane::foldersRemoved);

    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("ShellComboBox1"));
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setMaxVisibleItems(20);

    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("ShellTreeView1"));
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    tree_->setIndentation(kIndent);
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);

    tree_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(combo_);
    layout->addWidget(tree_, 1);

    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShellTreeView1Change(current); });
    // A folder closed is listed anew when it is opened again.
    connect(tree_, &QTreeView::collapsed, model_, [this](const QModelIndex& folder) {
        model_->unwatch(folder);
        model_->markStale(folder);
    });
    connect(tree_, &QTreeView::expanded, model_, &FolderTreeModel::watch);
    // The model reads and sorts folders in the background, so a folder selected by path
    // (typed, or picked in the combo box) may move several times before its place in the
    // tree is final. For a short while after such a selection the tree follows it.
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setSingleShot(true);
    scrollTimer_->setInterval(kScrollSettleMs);
    connect(scrollTimer_, &QTimer::timeout, this, &FolderPane::scrollToCurrent);
    const auto follow = [this] {
        if (!scrollDeadline_.hasExpired())
            scrollTimer_->start();
    };
    connect(model_, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model_, &QAbstractItemModel::layoutChanged, this, follow);
    connect(combo_, &QComboBox::activated, this, &FolderPane::comboBoxActivated);
    connect(combo_->lineEdit(), &QLineEdit::returnPressed, this, &FolderPane::pathTyped);
}

bool FolderPane::eventFilter(QObject* watched, QEvent* event) {
    // A right click selects the folder under the mouse, as in the desktop's own trees.
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            const QModelIndex folder = tree_->indexAt(press->position().toPoint());
            if (folder.isValid())
                tree_->setCurrentIndex(folder);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderPane::selectInitialFolder() {
    const QModelIndex root = model_->index(QDir::rootPath());
    for (QModelIndex folder = model_->index(QDir::homePath()); folder.isValid();
         folder = folder.parent())
        tree_->expand(folder);
    tree_->setCurrentIndex(root);
    tree_->scrollTo(model_->index(QDir::homePath()));
    tree_->horizontalScrollBar()->setValue(0);
}

void FolderPane::scrollToCurrent() {
    tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
    // The folder's row spans the whole column; keep the names' start in sight.
    tree_->horizontalScrollBar()->setValue(0);
}

bool FolderPane::selectFolder(const QString& path) {
    // The path's own bytes are looked up, so a folder whose name is not UTF-8 is found.
    if (path.isEmpty() || !platform::ReadFileAttributes(path).isDirectory)
        return false;
    const QString absolute = QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : platform::JoinPath(QDir::currentPath(), path));
    const QModelIndex folder = model_->index(absolute);
    if (!folder.isValid())
        return false;
    for (QModelIndex above = folder.parent(); above.isValid(); above = above.parent())
        tree_->expand(above);
    tree_->setCurrentIndex(folder);
    scrollToCurrent();
    scrollDeadline_ = QDeadlineTimer(kFollowSelectionMs);
    return true;
}

void FolderPane::ShellTreeView1Change(const QModelIndex& current) {
    scrollDeadline_ = QDeadlineTimer();
    selectedPath_ = current.isValid() ? model_->filePath(current) : QString();
    fillComboBox(current);
    if (!quiet_)
        emit folderChanged(selectedPath_);
}

void FolderPane::foldersRemoved(const QModelIndex& parent, int first, int last) {
    // The selected folder (or one above it) went from the disk: the folder above the
    // ones that went is selected instead, and its files are listed, so the list does
    // not go on showing files that are gone. The change is reported once the model has
    // removed the rows: a scan started from inside the removal would run the event loop
    // while the tree is half updated.
    for (QModelIndex folder = tree_->currentIndex(); folder.isValid(); folder = folder.parent()) {
        if (folder.parent() == parent && folder.row() >= first && folder.row() <= last) {
            quiet_ = true;
            tree_->setCurrentIndex(parent);
            quiet_ = false;
            QMetaObject::invokeMethod(
                this,
                [this, path = selectedPath_] {
                    if (path == selectedPath_)
                        emit folderChanged(selectedPath_);
                },
                Qt::QueuedConnection);
            return;
        }
    }
}

void FolderPane::fillComboBox(const QModelIndex& current) {
    const QSignalBlocker quiet(combo_);
    combo_->clear();
    QList<QModelIndex> chain;
    for (QModelIndex folder = current; folder.isValid(); folder = folder.parent())
        chain.prepend(folder);
    for (const QModelIndex& folder : chain) {
        const QString path = model_->filePath(folder);
        // Each item carries its folder's path; the folders above come first.
        combo_->addItem(model_->fileIcon(folder),
                        QDir::toNativeSeparators(FolderTreeModel::shown(path)), path);
    }
    combo_->setCurrentIndex(combo_->count() - 1);
}

void FolderPane::comboBoxActivated(int item) {
    const QString path = combo_->itemData(item).toString();
    if (path != selectedPath_)
        selectFolder(path);
}

void FolderPane::pathTyped() {
    const QString typed = QDir::fromNativeSeparators(combo_->currentText().trimmed());
    const bool same = QDir::cleanPath(typed) == QDir::cleanPath(selectedPath_);
    if (same || !selectFolder(typed)) {
        if (!same && !typed.isEmpty())
            emit pathRefused(RefusedFolderText(typed));
        // Not a folder (or the one already shown): show the selected folder again.
        const QSignalBlocker quiet(combo_);
        combo_->setCurrentIndex(combo_->count() - 1);
        combo_->setEditText(QDir::toNativeSeparators(FolderTreeModel::shown(selectedPath_)));
    }
}

} // namespace cadmira::app
