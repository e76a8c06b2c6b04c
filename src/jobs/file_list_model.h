#pragma once
// The file list: one row per listed file, addressed by its index. The UI thread
// owns it; jobs reach it only through the job controller's hand-off.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

namespace cadmira::jobs {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column 0 is the row's caption; the others are its sub-items 0..4.
    enum Column : int {
        Filename = 0,
        Bpm = 1,
        TagBpm = 2,
        Artist = 3,
        Title = 4,
        Filepath = 5,
        ColumnCount = 6,
    };

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Appends an unchecked row holding only its caption; returns its index.
    int addRow(const QString& caption);
    // Sets one cell. Out-of-range rows or columns are ignored.
    void setCell(int row, int column, const QString& text);
    // The cell's text; empty for out-of-range rows or columns.
    QString cell(int row, int column) const;
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    int checkedCount() const;
    // Removes every row.
    void clear();

    // The list commands on the check marks, row 0 to the last, one change each.
    void checkAll();
    void uncheckAll();
    void invertChecks();

signals:
    // The list's change event: a row added or removed, a check mark set.
    void listChanged();

private:
    struct Row {
        std::array<QString, ColumnCount> cells;
        bool checked = false;
    };
    bool validRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    std::vector<Row> rows_;
    int checkedCount_ = 0;
};

} // namespace cadmira::jobs
