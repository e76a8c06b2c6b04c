#include "app/file_list_view.h"

#include "jobs/file_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace cadmira::app {

namespace {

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
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        emit popupRequested(viewport()->mapToGlobal(position));
    });
}

void FileListView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    if (model == nullptr)
        return;
    const int columns = std::min<int>(model->columnCount(), kColumnWidths.size());
    for (int column = 0; column < columns; ++column)
        header()->resizeSection(column, kColumnWidths[static_cast<std::size_t>(column)]);
}

int FileListView::SelectedRow() const {
    if (selectionModel() == nullptr)
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace cadmira::app
