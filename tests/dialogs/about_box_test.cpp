/*
 * Drives the about box as a user would, with keys, mouse events and clicks, and reads the result
 * from its child widgets, found by object name. Links open nothing real: the fixture hooks the
 * opening of addresses and keeps each URL in a list, which the link test then compares with the
 * texts on show. The icon test stands apart from the fixture because its box needs an owner
 * window.
 */
#include "dialogs/about_box.h"
#include "dialogs/link_label.h"
#include "platform/shell_open.h"

#include <QEnterEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace cadmira::dialogs {
namespace {

class AboutBoxTest : public testing::Test {
protected:
    AboutBoxTest() : hooks({[this](const QUrl& url) { opened.push_back(url); }, nullptr}) {}

    template <typename T = QLabel> T* Find(const char* name) {
        T* widget = box.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Declared before the hooks and the box, so it outlives both and the callback has a list to
    // write to for as long as it is installed.
    std::vector<QUrl> opened;
    platform::ScopedShellOpenHooks hooks;
    TAboutForm box;
};

TEST_F(AboutBoxTest, ShowFillsTheTextsEveryTime) {
    // The second round shows the same box again after it was accepted, so the texts must survive
    // or be filled anew.
    for (int shown = 0; shown < 2; ++shown) {
        box.show();
        EXPECT_EQ(box.windowTitle(), "About Orvantis Cadmira");
        EXPECT_EQ(Find("lbProgranName")->text(), "Orvantis Cadmira");
        EXPECT_EQ(Find("lbVersion")->text(), "Version 1.0 (1.0.0.0)");
        EXPECT_TRUE(Find("lbEmail")->text().endsWith(QStringLiteral(".example")));
        EXPECT_TRUE(Find("lbSite")->text().contains(QStringLiteral(".example")));
        EXPECT_FALSE(Find("lbCopyright")->text().isEmpty());
        box.accept();
    }
    EXPECT_EQ(box.size(), QSize(420, 267));
}

TEST_F(AboutBoxTest, EscapeCancelsAndEnterPressesOk) {
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(box.result(), QDialog::Rejected);
    EXPECT_FALSE(box.isVisible());
    // Escape closed the box, so it is shown again; the result must then change from Rejected to
    // Accepted.
    box.show();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, LinksUnderlineUnderTheMouseAndOpenTheirAddress) {
    box.show();
    for (const char* name : {"lbSite", "lbEmail", "lbCopyright"}) {
        auto* link = Find<LinkLabel>(name);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << name;
        // The enter and leave events are sent straight to the label, so the test does not depend
        // on where the real pointer is.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().underline()) << name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().underline()) << name;
        QTest::mouseClick(link, Qt::LeftButton);
    }
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].toString(), Find("lbSite")->text());
    EXPECT_EQ(opened[2], opened[0]);

    const QUrl& mail = opened[1];
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), Find("lbEmail")->text());
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              "Orvantis Cadmira (ver. 1.0.0.0)");
}

TEST(AboutBoxIcon, ShowsTheIconOfTheWindowThatOwnsIt) {
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QWidget owner;
    owner.setWindowIcon(QIcon(red));
    const TAboutForm box(&owner);
    // The picture is 32 by 32 and all red, so its middle pixel tells whether the owner's icon was
    // used.
    const auto* image = box.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixmap().toImage().pixelColor(16, 16), QColor(Qt::red));
}

} // namespace
} // namespace cadmira::dialogs
