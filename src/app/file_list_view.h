#pragma once
// The file list as the window shows it: a report view with check boxes in the first
// column, grid lines between the cells, captions that cannot be edited, one highlighted
// row at a time, and the columns' design widths.

#include <QTreeView>
#include <array>

namespace cadmira::app {

class FileListView : public QTreeView {
    Q_OBJECT
public:
    // "Filename", "BPM", "Tag BPM", "Artist", "Title", "Filepath".
    static constexpr std::array<int, 6> kColumnWidths = {250, 60, 60, 150, 150, 200};

    explicit FileListView(QWidget* parent = nullptr);

    // Also sets the columns to their design widths.
    void setModel(QAbstractItemModel* model) override;

    // The highlighted row, -1 when none.
    [[nodiscard]] int SelectedRow() const;

signals:
    // The user asked for the popup menu at this global position.
    void popupRequested(const QPoint& globalPosition);
};

} // namespace cadmira::app
