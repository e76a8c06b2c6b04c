#pragma once
// The "Problems" list: the files a job could not handle, what failed and why, in a
// table the user can read while the job goes on, copy to the clipboard and save as a
// tab-separated text file. Not modal.

#include <QDialog>
#include <functional>

class QAbstractItemModel;
class QTableView;

namespace cadmira::dialogs {

class ProblemsDialog : public QDialog {
    Q_OBJECT
public:
    // `problems` outlives the dialog; `asText` gives the whole list as text (a header
    // line, then a line per problem, fields separated by tabs).
    ProblemsDialog(QAbstractItemModel& problems, std::function<QString()> asText,
                   QWidget* parent = nullptr);

    // Copies the list (as text) to the clipboard.
    void copyAll();
    // Writes the list to `path` (UTF-8); false, with the reason in `error`, when it
    // cannot be written. The file is replaced whole or not at all.
    bool saveTo(const QString& path, QString* error = nullptr) const;

private:
    void saveAs();

    QTableView* table_ = nullptr;
    std::function<QString()> asText_;
};

} // namespace cadmira::dialogs
