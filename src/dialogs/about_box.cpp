/*
 * Lays out a fixed-size dialog by pixel coordinates and opens its links in outside programs. The
 * constructor places the widgets and connects the clicks, but leaves the labels without text. Each
 * show runs FormShow, which fills them from the product constants and then fits their sizes. Both
 * site links go to OpenSite, and the mail link opens what SupportMailUrl builds.
 */
#include "dialogs/about_box.h"

#include "dialogs/link_label.h"
#include "dialogs/product_info.h"
#include "platform/shell_open.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrlQuery>

namespace cadmira::dialogs {

namespace {
QFrame* MakeBevel(QWidget* parent, const char* name, int top) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(64, top, 345, 2);
    return bevel;
}

// Sets a position but no size: the text that decides the size comes later, in FormShow.
LinkLabel* MakeLink(QWidget* parent, const char* name, QPoint place, const QString& hint) {
    auto* link = new LinkLabel(parent);
    link->setObjectName(QString::fromLatin1(name));
    link->move(place);
    link->setToolTip(hint);
    return link;
}

void OpenSite() {
    platform::OpenUrl(QUrl(kSiteAddress));
}
} // namespace

// A mailto URL has no host, so the whole address goes into the path. QUrlQuery keeps the subject a
// single query item.
QUrl SupportMailUrl() {
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(kSupportAddress);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), kProgramTitle + QStringLiteral(" (ver. ") +
                                                      kBuildVersion + QLatin1Char(')'));
    mail.setQuery(query);
    return mail;
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The coordinates below are chosen for this size: the OK button ends at 336 + 75 = 411 across
    // and 232 + 25 = 257 down. Nothing moves by itself when a widget grows, as there is no layout.
    setFixedSize(420, 267);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setGeometry(16, 16, 33, 33);
    // The program's icon: the owner window's (the main window), else the application's.
    const QIcon icon =
        windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MediaVolume) : windowIcon();
    Image1_->setPixmap(icon.pixmap(32, 32));

    lbProgranName_ = new QLabel(this);
    lbProgranName_->setObjectName(QStringLiteral("lbProgranName"));
    lbProgranName_->move(64, 16);
    QFont title = lbProgranName_->font();
    title.setBold(true);
    title.setPixelSize(13);
    lbProgranName_->setFont(title);

    lbVersion_ = new QLabel(this);
    lbVersion_->setObjectName(QStringLiteral("lbVersion"));
    lbVersion_->move(64, 32);

    lbSite_ = MakeLink(this, "lbSite", {64, 56}, tr("Visit Orvantis website"));
    lbEmail_ = MakeLink(this, "lbEmail", {64, 72}, tr("Send email to Orvantis"));
    MakeBevel(this, "Bevel1", 96);
    MakeBevel(this, "Bevel2", 224);
    lbCopyright_ = MakeLink(this, "lbCopyright", {64, 232}, tr("Visit Orvantis website"));

    btnOK_ = new QPushButton(tr("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setGeometry(336, 232, 75, 25);
    btnOK_->setDefault(true);

    connect(lbSite_, &LinkLabel::clicked, this, &OpenSite);
    connect(lbCopyright_, &LinkLabel::clicked, this, &OpenSite);
    connect(lbEmail_, &LinkLabel::clicked, this, [] { platform::OpenUrl(SupportMailUrl()); });
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
}

// The texts are set before the base class handles the show, and again on later shows of the same
// dialog.
void TAboutForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TAboutForm::FormShow() {
    lbCopyright_->setText(kNotice);
    lbProgranName_->setText(kProgramTitle);
    lbVersion_->setText(tr("Version") + QLatin1Char(' ') + kVersion + QStringLiteral(" (") +
                        kBuildVersion + QLatin1Char(')'));
    lbEmail_->setText(kSupportAddress);
    lbSite_->setText(kSiteAddress);
    // The casts are needed because a braced list in a range-for must hold one type, and three of
    // the labels are LinkLabel pointers.
    for (QLabel* label : {static_cast<QLabel*>(lbCopyright_), lbProgranName_, lbVersion_,
                          static_cast<QLabel*>(lbEmail_), static_cast<QLabel*>(lbSite_)}) {
        // Without a layout a label keeps its old size when its text changes, and a longer text
        // would be cut off.
        label->adjustSize();
    }
    setWindowTitle(tr("About") + QLatin1Char(' ') + kProgramTitle);
    btnOK_->setFocus();
}

} // namespace cadmira::dialogs
