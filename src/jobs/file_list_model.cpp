/*
 * Keeps the file list as a Qt table model and tells views and listeners about changes. Rows sit in
 * rows_, with their keys at the same positions in keys_ and the way back in rowOfKey_; rows are
 * appended or cleared together, so a stored index stays right. The checked keys are mirrored in a
 * mutex-guarded set, which lets a job on another thread ask about a row without touching rows_.
 * Changes of check marks go through setChecked, which keeps the flag, the count and that set in
 * step.
 */
#include "jobs/file_list_model.h"

#include "jobs/bpm_text.h"
#include "platform/directory_listing.h"

namespace cadmira::jobs {

namespace {

// In the order of the Column enum, which headerData uses as the index.
const char* const kColumnCaptions[FileListModel::ColumnCount] = {
    "Filename", "BPM", "Tag BPM", "Artist", "Title", "Filepath",
};

// The tool tip of an uncertain tempo. The cell keeps the measured value; this names the
// level the estimator found next most likely, in the cell's own format.
QString UncertainText(const RowBpm& bpm) {
    // An alternative above 0 is a second candidate tempo; otherwise the text blames the BPM range.
    if (bpm.alternative > 0.0f) {
        return FileListModel::tr("Uncertain: could also be %1 BPM")
            .arg(BpmCellText(bpm.alternative, bpm.mask));
    }
    // A confidence of 0: no level of the music lies within the BPM range, and the
    // value is the nearest one outside it.
    return FileListModel::tr("Uncertain: no tempo of this music lies within the BPM range");
}

} // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

FileListModel::Row FileListModel::fileRow(const QString& path) {
    Row row = captionRow(path);
    row.cells[Filepath] = path;
    row.checked = true;
    return row;
}

FileListModel::Row FileListModel::captionRow(const QString& path) {
    Row row;
    row.cells[Filename] = platform::FileNamePart(path);
    return row;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative column, so the upper bound is enough.
    if (!index.isValid() || !validRow(index.row()) || index.column() >= ColumnCount)
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const bool failedCell = index.column() == Bpm && row.bpm.state == BpmState::Failed;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.cells[static_cast<std::size_t>(index.column())];
    case Qt::ToolTipRole:
        // The first reason that applies wins: failed measurement, uncertain tempo, a job's
        // problem, then the cell's own text. The first two apply to the "BPM" cell alone, while a
        // problem shows on the other cells too.
        if (failedCell && !row.failure.isEmpty())
            return row.failure;
        if (index.column() == Bpm && row.bpm.uncertain())
            return UncertainText(row.bpm);
        if (!row.problem.isEmpty())
            return row.problem;
        return row.cells[static_cast<std::size_t>(index.column())];
    case Qt::CheckStateRole:
        if (index.column() == Filename)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        // An invalid value, rather than Unchecked, keeps views from drawing a check box in this
        // column.
        return {};
    case FailedRole:
        return failedCell;
    case UncertainRole:
        return index.column() == Bpm && row.bpm.uncertain();
    default:
        return {};
    }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !validRow(index.row()))
        return false;
    // The check mark is the one thing a view can edit; texts change through setCell and setBpm.
    // setChecked sends the signals.
    if (role == Qt::CheckStateRole && index.column() == Filename) {
        setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
        return true;
    }
    return false;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == Filename)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(kColumnCaptions[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

int FileListModel::addRow(const QString& caption) {
    Row added;
    added.cells[Filename] = caption;
    std::vector<Row> one;
    one.push_back(std::move(added));
    return appendRows(std::move(one));
}

int FileListModel::appendRows(std::vector<Row> rows) {
    const int first = static_cast<int>(rows_.size());
    // An empty batch would give beginInsertRows a last row before its first, so it leaves without
    // any signal.
    if (rows.empty())
        return first;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    // No exact reserve here: batch after batch it would copy the whole list each time.
    {
        // Held for the insertions but released before the signals: a slot that calls isKeyChecked
        // would otherwise lock the same non-recursive mutex again.
        const std::lock_guard lock(checkedKeysMutex_);
        for (Row& row : rows) {
            checkedCount_ += row.checked ? 1 : 0;
            if (row.checked)
                checkedKeys_.insert(nextKey_);
            // rows_.size() is read before the push and so is the new row's index. With two rows
            // listed and nextKey_ at 3, key 3 maps to index 2, and nextKey_ moves on after its
            // last use.
            rowOfKey_.insert(nextKey_, static_cast<int>(rows_.size()));
            keys_.push_back(nextKey_++);
            rows_.push_back(std::move(row));
        }
    }
    endInsertRows();
    emit listChanged();
    return first;
}

void FileListModel::setCell(int row, int column, const QString& text) {
    if (!validRow(row) || column < 0 || column >= ColumnCount)
        return;
    Row& target = rows_[static_cast<std::size_t>(row)];
    // Comes before the comparison of texts, so that entering the same text again also ends the
    // measured state.
    if (column == Bpm) {
        target.bpm = {};
        target.failure.clear();
    }
    QString& cellText = target.cells[static_cast<std::size_t>(column)];
    if (cellText == text)
        return;
    cellText = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

QString FileListModel::cell(int row, int column) const {
    if (!validRow(row) || column < 0 || column >= ColumnCount)
        return {};
    return rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
}

bool FileListModel::isChecked(int row) const {
    return validRow(row) && rows_[static_cast<std::size_t>(row)].checked;
}

void FileListModel::setChecked(int row, bool checked) {
    if (!validRow(row))
        return;
    Row& target = rows_[static_cast<std::size_t>(row)];
    // Without this test a repeated call would count the row twice in checkedCount_.
    if (target.checked == checked)
        return;
    target.checked = checked;
    checkedCount_ += checked ? 1 : -1;
    {
        const std::lock_guard lock(checkedKeysMutex_);
        if (checked)
            checkedKeys_.insert(keys_[static_cast<std::size_t>(row)]);
        else
            checkedKeys_.erase(keys_[static_cast<std::size_t>(row)]);
    }
    const QModelIndex changed = index(row, Filename);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
    emit listChanged();
}

bool FileListModel::isKeyChecked(RowKey key) const {
    const std::lock_guard lock(checkedKeysMutex_);
    // The key of a row that has been cleared away is not in the set and reads as unchecked.
    return checkedKeys_.count(key) != 0;
}

int FileListModel::checkedCount() const {
    return checkedCount_;
}

void FileListModel::setProblem(int row, const QString& problem) {
    if (!validRow(row))
        return;
    rows_[static_cast<std::size_t>(row)].problem = problem;
    // Covers the whole row, as data() can show the problem on any of its cells.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::ToolTipRole});
}

void FileListModel::clear() {
    if (rows_.empty())
        return;
    {
        // nextKey_ is deliberately left alone below: keys are not reused, so an outcome that
        // arrives late for a removed row finds -1 in rowOf instead of hitting a new row.
        const std::lock_guard lock(checkedKeysMutex_);
        checkedKeys_.clear();
    }
    beginResetModel();
    rows_.clear();
    keys_.clear();
    rowOfKey_.clear();
    checkedCount_ = 0;
    endResetModel();
    emit listChanged();
}

RowKey FileListModel::keyOf(int row) const {
    // 0 cannot be a real key, because nextKey_ starts at 1.
    return validRow(row) ? keys_[static_cast<std::size_t>(row)] : 0;
}

int FileListModel::rowOf(RowKey key) const {
    return rowOfKey_.value(key, -1);
}

RowBpm FileListModel::bpm(int row) const {
    return validRow(row) ? rows_[static_cast<std::size_t>(row)].bpm : RowBpm{};
}

void FileListModel::setBpm(int row, const RowBpm& bpm, const QString& text,
                           const QString& failure) {
    if (!validRow(row))
        return;
    Row& target = rows_[static_cast<std::size_t>(row)];
    // State, reason and text are replaced together; leaving out the failure argument clears an
    // earlier reason. Unlike setCell, this keeps the row's measured state.
    target.bpm = bpm;
    target.failure = failure;
    target.cells[Bpm] = text;
    const QModelIndex changed = index(row, Bpm);
    emit dataChanged(changed, changed,
                     {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, FailedRole, UncertainRole});
}

std::vector<RowSnapshot> FileListModel::snapshot() const {
    std::vector<RowSnapshot> rows;
    rows.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        // The initializers follow the member order of RowSnapshot. The job gets copies, so later
        // edits of the list do not reach it.
        rows.push_back({keys_[i], row.cells[Filepath], row.checked, row.bpm, row.cells[Bpm]});
    }
    return rows;
}

void FileListModel::checkAll() {
    // setChecked skips rows already in the wanted state, so signals go out just for the rows that
    // change.
    for (int row = 0; row < rowCount(); ++row)
        setChecked(row, true);
}

void FileListModel::uncheckAll() {
    for (int row = 0; row < rowCount(); ++row)
        setChecked(row, false);
}

void FileListModel::invertChecks() {
    for (int row = 0; row < rowCount(); ++row)
        setChecked(row, !isChecked(row));
}

void FileListModel::uncheckRowsWithTagBpm() {
    for (int row = 0; row < rowCount(); ++row)
        if (holdsTagBpm(rows_[static_cast<std::size_t>(row)]))
            setChecked(row, false);
}

} // namespace cadmira::jobs
