#pragma once
// The file list in the order the user sorted it by, for the view only: the jobs and
// the list commands keep addressing the list's own rows, so sorting never changes
// which files a job works on. Unsorted, the rows keep the list's order. Names sort
// the way people read them (without regard to case, "2" before "10"); the BPM
// columns sort by their number, empty cells first.

#include <QCollator>
#include <QSortFilterProxyModel>

namespace cadmira::app {

class FileListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FileListSortModel(QObject* parent = nullptr);

    // The number a BPM cell shows ("128.50", "128,50" in some locales, "0"); nullopt for
    // a cell without one.
    [[nodiscard]] static std::optional<double> cellNumber(const QString& text);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QCollator collator_;
};

} // namespace cadmira::app
