#include "jobs/file_list_model.h"

namespace cadmira::jobs {

namespace {

const char* const kColumnCaptions[FileListModel::ColumnCount] = {
    "Filename", "BPM", "Tag BPM", "Artist", "Title", "Filepath",
};

} // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !validRow(index.row()) || index.column() >= ColumnCount)
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return row.cells[static_cast<std::size_t>(index.column())];
    case Qt::CheckStateRole:
        if (index.column() == Filename)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !validRow(index.row()))
        return false;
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
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    Row added;
    added.cells[Filename] = caption;
    rows_.push_back(std::move(added));
    endInsertRows();
    emit listChanged();
    return row;
}

void FileListModel::setCell(int row, int column, const QString& text) {
    if (!validRow(row) || column < 0 || column >= ColumnCount)
        return;
    QString& target = rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
    if (target == text)
        return;
    target = text;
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
    if (target.checked == checked)
        return;
    target.checked = checked;
    checkedCount_ += checked ? 1 : -1;
    const QModelIndex changed = index(row, Filename);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
    emit listChanged();
}

int FileListModel::checkedCount() const {
    return checkedCount_;
}

void FileListModel::clear() {
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    checkedCount_ = 0;
    endResetModel();
    emit listChanged();
}

void FileListModel::checkAll() {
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

} // namespace cadmira::jobs
