/*
 * Serves a flat, append-only table of failures to Qt views and renders it as text. add() sorts
 * each incoming problem into a new row or an update, using a hash from path and failure to row
 * number. Those numbers stay valid because rows are only appended or all cleared together, so the
 * vector and the hash must change in step.
 */
#include "jobs/problem_list.h"

namespace cadmira::jobs {

namespace {

const char* const kCaptions[ProblemList::ColumnCount] = {"File", "What failed", "Why"};

QString OneLine(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

ProblemList::ProblemList(QObject* parent) : QAbstractTableModel(parent) {}

int ProblemList::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : count();
}

int ProblemList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProblemList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || index.column() >= ColumnCount)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const Problem& problem = problems_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case File:
        return problem.path;
    case What:
        return problem.what;
    default:
        return problem.why;
    }
}

QVariant ProblemList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(kCaptions[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ProblemList::add(std::vector<Problem> problems) {
    const int first = count();
    std::vector<Problem> fresh;
    for (Problem& problem : problems) {
        // A file path cannot contain a NUL, so different pairs cannot run together into one key.
        const QString key = problem.path + QChar(0) + problem.what;
        const auto it = indexOf_.constFind(key);
        if (it == indexOf_.constEnd()) {
            // The row it will have once appended: with 5 rows held, the second new problem gets 6
            // and sits in fresh[1].
            indexOf_.insert(key, first + static_cast<int>(fresh.size()));
            fresh.push_back(std::move(problem));
        } else if (*it >= first) {
            // Repeated within this batch: its row is not in the model yet, so no dataChanged is
            // due.
            fresh[static_cast<std::size_t>(*it - first)].why = std::move(problem.why);
        } else {
            problems_[static_cast<std::size_t>(*it)].why = std::move(problem.why);
            emit dataChanged(index(*it, Why), index(*it, Why));
        }
    }
    if (fresh.empty())
        return;
    // The last row is inclusive, so an empty batch must have returned before this.
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    for (Problem& problem : fresh)
        problems_.push_back(std::move(problem));
    endInsertRows();
    emit countChanged(count());
}

void ProblemList::clear() {
    if (problems_.empty())
        return;
    beginResetModel();
    problems_.clear();
    indexOf_.clear();
    endResetModel();
    emit countChanged(0);
}

QString ProblemList::toText() const {
    // The multi-argument arg() substitutes in one pass, so a "%2" inside a path stays as it is.
    QString text =
        QStringLiteral("%1\t%2\t%3\n")
            .arg(QString::fromLatin1(kCaptions[File]), QString::fromLatin1(kCaptions[What]),
                 QString::fromLatin1(kCaptions[Why]));
    for (const Problem& problem : problems_)
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(OneLine(problem.path), OneLine(problem.what), OneLine(problem.why));
    return text;
}

} // namespace cadmira::jobs
