/*
 * Shows the caller's model in a table and gives the whole list out as text. The table reads the
 * model directly, while copyAll and saveTo call asText_ anew each time, so they deliver the list
 * as it is at that moment and not just the selected rows. saveAs asks for a path, leaves the
 * writing to saveTo and shows its error.
 */
#include "dialogs/problems_dialog.h"

#include "platform/message_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

namespace cadmira::dialogs {

ProblemsDialog::ProblemsDialog(QAbstractItemModel& problems, std::function<QString()> asText,
                               QWidget* parent)
    : QDialog(parent), asText_(std::move(asText)) {
    setObjectName(QStringLiteral("frmProblems"));
    setWindowTitle(tr("Problems"));
    setModal(false);
    resize(720, 360);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("lvProblems"));
    // The view does not take ownership of the model, which stays the caller's.
    table_->setModel(&problems);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle); // a path's folder and its file name both show
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 300);
    table_->setColumnWidth(1, 140);

    auto* copy = new QPushButton(tr("&Copy"), this);
    copy->setObjectName(QStringLiteral("btnCopyProblems"));
    auto* save = new QPushButton(tr("&Save..."), this);
    save->setObjectName(QStringLiteral("btnSaveProblems"));
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("btnCloseProblems"));
    close->setDefault(true);
    // Made without a parent; the outer layout takes it over in addLayout.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    connect(copy, &QPushButton::clicked, this, &ProblemsDialog::copyAll);
    connect(save, &QPushButton::clicked, this, &ProblemsDialog::saveAs);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void ProblemsDialog::copyAll() {
    QApplication::clipboard()->setText(asText_());
}

bool ProblemsDialog::saveTo(const QString& path, QString* error) const {
    QSaveFile file(path);
    const QByteArray bytes = asText_().toUtf8();
    // Each step runs only if the one before it worked, and a short write counts as a failure.
    // QSaveFile writes to a temporary file until commit(), so leaving early keeps an existing file
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr)
            *error = file.errorString();
        return false;
    }
    return true;
}

void ProblemsDialog::saveAs() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Problems"), QDir::home().filePath(QStringLiteral("problems.tsv")),
        tr("Tab-separated text (*.tsv *.txt);;All files (*)"));
    // An empty path means the file dialog was cancelled, which needs no message.
    if (path.isEmpty())
        return;
    QString error;
    if (saveTo(path, &error))
        return;
    platform::MessageBoxRequest box;
    box.owner = this;
    box.icon = QMessageBox::Warning;
    box.caption = windowTitle();
    // The two-argument arg() fills both places in one pass. Chained calls would take a "%2" inside
    // a file name such as "a%2.tsv" for the place of the error.
    box.text = tr("Could not save \"%1\": %2").arg(path, error);
    platform::ShowMessageBox(box);
}

} // namespace cadmira::dialogs
