#pragma once
// The file list as the window shows it: a report view with check boxes in the first
// column, grid lines between the cells, captions that cannot be edited, one highlighted
// row at a time. The columns share the view's width (each keeps its part of it as the
// window is resized; the user's own widths and order set those parts); a list narrower
// than those widths scrolls sideways instead of shrinking them; and a click on a
// column's caption sorts the rows by it, in the view only: rows are told to the rest of
// the window by their place in the list itself.

#include "app/settings.h"

#include <QTreeView>
#include <array>
#include <vector>

namespace cadmira::app {

class FileListSortModel;

class FileListView : public QTreeView {
    Q_OBJECT
public:
    // "Filename", "BPM", "Tag BPM", "Artist", "Title", "Filepath".
    static constexpr std::array<int, 6> kColumnWidths = {250, 60, 60, 150, 150, 200};

    explicit FileListView(QWidget* parent = nullptr);

    // Shows `model` through the view's sorting; the columns get their design widths.
    void setModel(QAbstractItemModel* model) override;

    // The highlighted row of the list, -1 when none.
    [[nodiscard]] int selectedRow() const;
    // The list's row shown at `index` of the view, and back.
    [[nodiscard]] int listRow(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex viewIndex(int listRow, int column = 0) const;

    // The columns' widths (in column order) and their order on screen.
    [[nodiscard]] ListColumnSettings columns() const;
    // A layout of another column count, or with an order that is not one of each
    // column, is ignored.
    void setColumns(const ListColumnSettings& layout);

signals:
    // The user asked for the popup menu at this global position.
    void popupRequested(const QPoint& globalPosition);

protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each column's own width and its part of the whole, from the current widths.
    void takeShares();
    // Sets the widths from the parts, or the own widths when the list is narrower.
    void shareWidth();

    FileListSortModel* sorted_ = nullptr;
    std::vector<double> shares_;
    std::vector<int> widths_;
};

} // namespace cadmira::app
