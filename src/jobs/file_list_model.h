#pragma once
// The file list: one row per listed file, addressed by its index, and known to jobs by
// its key. The UI thread owns it; jobs read a snapshot of it when they start and send
// their outcomes back through the job controller's hand-off.

#include "jobs/job_types.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_set>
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
    // True on the "BPM" cell of a row whose file could not be measured (the view marks
    // it); the cell's tool tip says why.
    static constexpr int FailedRole = Qt::UserRole + 1;
    // True on the "BPM" cell of a row whose measured tempo is uncertain (RowBpm::
    // uncertain); the view marks it and the tool tip names the other likely tempo.
    static constexpr int UncertainRole = Qt::UserRole + 2;

    struct Row {
        std::array<QString, ColumnCount> cells;
        bool checked = false;
        RowBpm bpm;
        QString failure; // why the row's file could not be measured, for its tool tip
        QString problem; // what a job could not do with the file and why, for its tool tip
    };

    // True for a row whose tag holds a TBPM: "only files without a BPM" (the command
    // line's --only-missing) leaves it unchecked and unmeasured.
    static bool holdsTagBpm(const Row& row) { return !row.cells[TagBpm].isEmpty(); }

    explicit FileListModel(QObject* parent = nullptr);

    // A row for the file at `path`: its name as the caption, its path, checked.
    static Row fileRow(const QString& path);
    // A row that holds only the caption of the file at `path` (its name), unchecked:
    // what a listing shows of a file whose reading broke off.
    static Row captionRow(const QString& path);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Appends an unchecked row holding only its caption; returns its index.
    int addRow(const QString& caption);
    // Appends rows in one insertion (one change event); returns the first one's index.
    int appendRows(std::vector<Row> rows);
    // Sets one cell. Out-of-range rows or columns are ignored. A text put into the
    // "BPM" cell this way stands for itself: the row no longer counts as measured.
    void setCell(int row, int column, const QString& text);
    // The cell's text; empty for out-of-range rows or columns.
    QString cell(int row, int column) const;
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    int checkedCount() const;
    // Whether the row of `key` is in the list and checked. Safe from any thread: a job
    // reads a row's check mark as it starts the row's file.
    bool isKeyChecked(RowKey key) const;
    // Sets the tool tip that says what a job could not do with the row's file.
    void setProblem(int row, const QString& problem);
    // Removes every row.
    void clear();

    // The row's key, 0 for an out-of-range row; the row of a key, -1 when the list no
    // longer holds it.
    RowKey keyOf(int row) const;
    int rowOf(RowKey key) const;
    RowBpm bpm(int row) const;
    // Sets what the "BPM" cell stands for and its text; `failure` is the tool tip of
    // a failed measurement.
    void setBpm(int row, const RowBpm& bpm, const QString& text, const QString& failure = {});
    // The rows as a job sees them.
    std::vector<RowSnapshot> snapshot() const;

    // The list commands on the check marks, row 0 to the last, one change each.
    void checkAll();
    void uncheckAll();
    void invertChecks();
    // Unchecks the rows whose tag holds a TBPM already, so the jobs that follow measure
    // and save only the others (cadmira-cli's --only-missing).
    void uncheckRowsWithTagBpm();

signals:
    // The list's change event: rows added or removed, a check mark set.
    void listChanged();

private:
    bool validRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    std::vector<Row> rows_;
    std::vector<RowKey> keys_;
    QHash<RowKey, int> rowOfKey_;
    RowKey nextKey_ = 1;
    int checkedCount_ = 0;
    mutable std::mutex checkedKeysMutex_;
    std::unordered_set<RowKey> checkedKeys_; // the keys of the checked rows
};

} // namespace cadmira::jobs
