/*
 * Sorts the file list by what its cells display. The two BPM columns compare by the number found
 * in the text, the others by a collator that ignores case and reads digit runs as numbers, so
 * "Track 2" comes before "Track 10".
 */
#include "app/file_list_sort_model.h"

#include "jobs/file_list_model.h"

#include <QRegularExpression>
#include <optional>

namespace cadmira::app {

FileListSortModel::FileListSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(true);
    // Rows move to their place as a job fills their cells.
    setDynamicSortFilter(true);
}

// Takes the first number anywhere in the text: "128,5" gives 128.5, and a text without digits
// gives nullopt.
std::optional<double> FileListSortModel::cellNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("[0-9]+(?:[.,][0-9]+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured();
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool FileListSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QString a = left.data(Qt::DisplayRole).toString();
    const QString b = right.data(Qt::DisplayRole).toString();
    const int column = left.column();
    if (column == jobs::FileListModel::Bpm || column == jobs::FileListModel::TagBpm) {
        const std::optional<double> x = cellNumber(a);
        const std::optional<double> y = cellNumber(b);
        // A cell without a number sorts before any number; two such cells are equal and fall
        // through to the row order.
        if (x != y)
            return !x || (y && *x < *y);
    } else if (const int order = collator_.compare(a, b); order != 0) {
        return order < 0;
    }
    // Equal cells keep the list's order.
    return left.row() < right.row();
}

} // namespace cadmira::app
