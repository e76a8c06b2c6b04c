#pragma once
// The files a job could not handle, each with what failed and why, for the window's
// "Problems" list: a job that does not stop for them still leaves a record the user can
// read, copy and save. Lives on the UI thread; jobs add to it through the hand-off.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <vector>

namespace cadmira::jobs {

struct Problem {
    QString path; // the file (or folder)
    QString what; // what failed, e.g. "Saving the tag"
    QString why;  // the reason in words
};

class ProblemList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int { File = 0, What = 1, Why = 2, ColumnCount = 3 };

    explicit ProblemList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // A file that fails the same way again (Detect BPM run twice, say) keeps one entry,
    // with the newest reason.
    void add(std::vector<Problem> problems);
    void clear();
    [[nodiscard]] int count() const { return static_cast<int>(problems_.size()); }
    [[nodiscard]] const std::vector<Problem>& problems() const { return problems_; }
    // The list as text: a header line, then one line per problem, its fields separated
    // by tabs (tabs and line breaks inside a field become spaces), for the clipboard and
    // for saving.
    [[nodiscard]] QString toText() const;

signals:
    void countChanged(int count);

private:
    std::vector<Problem> problems_;
    QHash<QString, int> indexOf_; // path and what failed -> its entry
};

} // namespace cadmira::jobs
