#include "dialogs/settings_dialog.h"
#include "dialogs/up_down.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace cadmira::dialogs {
namespace {

class SettingsDialogTest : public testing::Test {
protected:
    template <typename T> T* Find(const char* name) {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* ScanFirst() { return Find<QLineEdit>("edtScanFirst"); }
    QLineEdit* Digits() { return Find<QLineEdit>("TntEdit1"); }
    void Ok() { Find<QPushButton>("btnOK")->click(); }

    Options options;
    TfrmSettings dialog{options};
};

TEST_F(SettingsDialogTest, ShowLoadsTheOptionsAndOkStoresTheControls) {
    options = Options{false, 60, QStringLiteral("###.#"), 3};
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(Find<QLineEdit>("edtParallelAnalyses")->text(), "3");
    EXPECT_FALSE(Find<QCheckBox>("chkAutoScan")->isChecked());
    EXPECT_EQ(ScanFirst()->text(), "60");
    EXPECT_EQ(Digits()->text(), "1");
    EXPECT_TRUE(ScanFirst()->isReadOnly());
    EXPECT_TRUE(Digits()->isReadOnly());

    Find<QCheckBox>("chkAutoScan")->setChecked(true);
    QTest::keyClick(ScanFirst(), Qt::Key_Up); // arrow keys in the edit step it
    Find<UpDown>("TntUpDown2")->DownButton()->click();
    Find<UpDown>("udParallelAnalyses")->DownButton()->click();
    Ok();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(options.AutoScan);
    EXPECT_EQ(options.ScanFirst, 61);
    EXPECT_EQ(options.DigitsMask, "###");
    EXPECT_EQ(options.ParallelAnalyses, 2);
}

TEST_F(SettingsDialogTest, CancelAndEscapeLeaveTheOptionsUnchanged) {
    options = Options{true, 45, QStringLiteral("###.##")};
    for (const bool escape : {false, true}) {
        dialog.show();
        Find<QCheckBox>("chkAutoScan")->setChecked(false);
        Find<UpDown>("TntUpDown1")->UpButton()->click();
        Find<UpDown>("TntUpDown2")->DownButton()->click();
        if (escape) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            Find<QPushButton>("btnCancel")->click();
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(options.AutoScan);
        EXPECT_EQ(options.ScanFirst, 45);
        EXPECT_EQ(options.DigitsMask, "###.##");
    }
}

TEST_F(SettingsDialogTest, UnknownMaskKeepsThePreviousDigitsAndOkStoresTheirMask) {
    options.DigitsMask = QString(); // first show: the digits start at 2
    dialog.show();
    EXPECT_EQ(Digits()->text(), "2");
    Ok();
    EXPECT_EQ(options.DigitsMask, "###.##");

    options.DigitsMask = QStringLiteral("#");
    dialog.show();
    Find<UpDown>("TntUpDown2")->DownButton()->click(); // 1, then cancelled
    dialog.reject();
    options.DigitsMask = QStringLiteral("0.00");
    dialog.show();
    EXPECT_EQ(Digits()->text(), "1");
    Ok();
    EXPECT_EQ(options.DigitsMask, "###.#");
}

TEST_F(SettingsDialogTest, StoredScanLengthOutsideTheRangeSurvivesOk) {
    for (const std::int32_t stored : {500, 1000, -7, 100000}) {
        options.ScanFirst = stored;
        dialog.show();
        EXPECT_EQ(ScanFirst()->text(), QString::number(stored));
        Ok();
        EXPECT_EQ(options.ScanFirst, stored);
    }
    // The first step starts from the nearest end of the range.
    options.ScanFirst = 500;
    dialog.show();
    Find<UpDown>("TntUpDown1")->DownButton()->click();
    EXPECT_EQ(ScanFirst()->text(), "99");
    dialog.reject();
}

TEST_F(SettingsDialogTest, ArrowsStopAtTheEndsOfTheirRange) {
    options = Options{true, 100, QStringLiteral("###.##")};
    dialog.show();
    QTest::keyClick(ScanFirst(), Qt::Key_Up);
    QTest::keyClick(Digits(), Qt::Key_Up);
    EXPECT_EQ(ScanFirst()->text(), "100");
    EXPECT_EQ(Digits()->text(), "2");
    options.ScanFirst = 0;
    options.DigitsMask = QStringLiteral("###");
    dialog.reject();
    dialog.show();
    QTest::keyClick(ScanFirst(), Qt::Key_Down);
    QTest::keyClick(Digits(), Qt::Key_Down);
    EXPECT_EQ(ScanFirst()->text(), "0");
    EXPECT_EQ(Digits()->text(), "0");
    dialog.reject();
}

TEST(DigitsMask, MapsOneToOne) {
    for (int digits = 0; digits <= 2; ++digits) {
        EXPECT_EQ(DigitsOfMask(DigitsMaskFor(digits)), digits);
    }
    EXPECT_EQ(DigitsMaskFor(1), "###.#");
    EXPECT_EQ(DigitsOfMask(QStringLiteral("###.###")), -1);
    EXPECT_EQ(DigitsOfMask(QString()), -1);
}

} // namespace
} // namespace cadmira::dialogs
