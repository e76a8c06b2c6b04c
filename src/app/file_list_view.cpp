#include "app/file_list_view.h"

#include "app/file_list_sort_model.h"
#include "jobs/file_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace cadmira::app {

namespace {

// Pixels a row adds to its font's line: two above, two below, one for the grid.
constexpr int kTextPadding = 5;

// Paints each cell as usual, then its right and bottom edge, which together form the
// list's grid. A file that could not be measured has its "BPM" cell marked with a
// warning sign in a warning colour (its tool tip says why); an uncertain tempo with a
// question sign (its tool tip names the other likely tempo).
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool failed = index.data(jobs::FileListModel::FailedRole).toBool();
        const bool uncertain = index.data(jobs::FileListModel::UncertainRole).toBool();
        if (!failed && !uncertain)
            return;
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        if (uncertain) {
            // The theme's question sign; the text keeps its colour, since the value may
            // well be right.
            option->icon = style->standardIcon(QStyle::SP_MessageBoxQuestion);
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(12, 12);
            return;
        }
        option->icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(12, 12);
        option->palette.setColor(QPalette::Text, QColor(0xB0, 0x1E, 0x1E));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The grid takes the cell's last pixel row: the text's descenders and underscores
        // get rows of their own above it, and a little air.
        size.setHeight(std::max(size.height(), option.fontMetrics.lineSpacing() + kTextPadding));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect cell = option.rect;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->restore();
    }
};

} // namespace

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("TntListView1"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new GridDelegate(this));
    sorted_ = new FileListSortModel(this);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    header()->setSortIndicatorClearable(true);
    // Unsorted until the user picks a column: the list's own order.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    header()->installEventFilter(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        emit popupRequested(viewport()->mapToGlobal(position));
    });
}

void FileListView::setModel(QAbstractItemModel* model) {
    sorted_->setSourceModel(model);
    QTreeView::setModel(model != nullptr ? sorted_ : nullptr);
    if (model == nullptr)
        return;
    const int columns = std::min<int>(model->columnCount(), kColumnWidths.size());
    // The design widths, or more where the desktop's font needs it for the caption
    // ("Tag BPM" is wider than its 60 pixels in many fonts).
    for (int column = 0; column < columns; ++column)
        header()->resizeSection(column, std::max(kColumnWidths[static_cast<std::size_t>(column)],
                                                 header()->sectionSizeHint(column)));
    takeShares();
}

int FileListView::selectedRow() const {
    if (selectionModel() == nullptr)
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : listRow(rows.first());
}

int FileListView::listRow(const QModelIndex& index) const {
    const QModelIndex source = sorted_->mapToSource(index);
    return source.isValid() ? source.row() : -1;
}

QModelIndex FileListView::viewIndex(int listRow, int column) const {
    if (sorted_->sourceModel() == nullptr)
        return {};
    return sorted_->mapFromSource(sorted_->sourceModel()->index(listRow, column));
}

ListColumnSettings FileListView::columns() const {
    ListColumnSettings layout;
    for (int column = 0; column < header()->count(); ++column) {
        layout.widths.push_back(header()->sectionSize(column));
        layout.order.push_back(header()->logicalIndex(column));
    }
    return layout;
}

void FileListView::setColumns(const ListColumnSettings& layout) {
    const auto count = static_cast<std::size_t>(header()->count());
    if (layout.widths.size() != count || layout.order.size() != count)
        return;
    std::vector<bool> seen(count, false);
    for (const int column : layout.order) {
        if (column < 0 || static_cast<std::size_t>(column) >= count ||
            seen[static_cast<std::size_t>(column)])
            return;
        seen[static_cast<std::size_t>(column)] = true;
    }
    for (std::size_t place = 0; place < count; ++place)
        header()->moveSection(header()->visualIndex(layout.order[place]), static_cast<int>(place));
    for (std::size_t column = 0; column < count; ++column)
        header()->resizeSection(static_cast<int>(column), std::max(layout.widths[column], 1));
    takeShares();
    shareWidth();
}

void FileListView::takeShares() {
    const int count = header()->count();
    double total = 0;
    for (int column = 0; column < count; ++column)
        total += header()->sectionSize(column);
    shares_.assign(static_cast<std::size_t>(count), 0.0);
    widths_.assign(static_cast<std::size_t>(count), 0);
    for (int column = 0; column < count; ++column)
        widths_[static_cast<std::size_t>(column)] = header()->sectionSize(column);
    if (total <= 0)
        return;
    for (int column = 0; column < count; ++column)
        shares_[static_cast<std::size_t>(column)] = header()->sectionSize(column) / total;
}

void FileListView::shareWidth() {
    const int width = viewport()->width();
    const int count = header()->count();
    if (width <= 0 || static_cast<int>(shares_.size()) != count || count == 0)
        return;
    // Narrower than the columns' own widths, the list scrolls rather than cut every
    // caption and cell short.
    int wanted = 0;
    for (const int own : widths_)
        wanted += own;
    if (width < wanted) {
        for (int column = 0; column < count; ++column)
            header()->resizeSection(column, widths_[static_cast<std::size_t>(column)]);
        return;
    }
    // The last column on screen takes what rounding leaves over.
    const int last = header()->logicalIndex(count - 1);
    int used = 0;
    for (int column = 0; column < count; ++column) {
        if (column == last)
            continue;
        const int share =
            std::max(1, static_cast<int>(shares_[static_cast<std::size_t>(column)] * width));
        header()->resizeSection(column, share);
        used += share;
    }
    header()->resizeSection(last, std::max(1, width - used));
}

bool FileListView::viewportEvent(QEvent* event) {
    // The viewport, not the view: a scroll bar that comes or goes changes its width too.
    if (event->type() == QEvent::Resize)
        shareWidth();
    return QTreeView::viewportEvent(event);
}

bool FileListView::eventFilter(QObject* watched, QEvent* event) {
    // A column the user resized or moved keeps its new part of the width, and the
    // columns fill the list again.
    if (watched == header() && event->type() == QEvent::MouseButtonRelease) {
        takeShares();
        shareWidth();
    }
    return QTreeView::eventFilter(watched, event);
}

} // namespace cadmira::app
