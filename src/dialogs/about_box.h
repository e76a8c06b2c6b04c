#pragma once
// The about box: program name and version, links to the maker's site and support address,
// the maker's notice and an OK button.
//
// How the main window uses it: create it once, hidden (new dialogs::TAboutForm(this)), and
// for Help > About run exec(). Esc closes it as Cancel, Enter presses OK. The links open
// through the shell open seam.

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

namespace cadmira::dialogs {

class LinkLabel;

// "mailto:" + the support address with the subject "<title> (ver. <build>)".
QUrl SupportMailUrl();

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QLabel* Image1_ = nullptr;
    QLabel* lbProgranName_ = nullptr;
    QLabel* lbVersion_ = nullptr;
    LinkLabel* lbSite_ = nullptr;
    LinkLabel* lbEmail_ = nullptr;
    LinkLabel* lbCopyright_ = nullptr;
    QPushButton* btnOK_ = nullptr;
};

} // namespace cadmira::dialogs
