/*
 * Drives the settings dialog the way a user would, through clicks, key presses and control
 * changes, and checks what reaches the Options object it was built on. Tests write to options
 * before show(), because showing the dialog is what loads the controls. OK must then store the
 * controls, while Cancel, Escape and reject() must leave the options as they were. Several tests
 * show the same dialog more than once, so what it keeps between showings is tested as well.
 */
#include "dialogs/settings_dialog.h"
#include "dialogs/up_down.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace cadmira::dialogs {
namespace {

class SettingsDialogTest : public testing::Test {
protected:
    // Looks a control up by its object name, so these names are part of what the tests depend on.
    // EXPECT is used because ASSERT needs a function returning void; a missing control is
    // therefore reported by name and null is still returned.
    template <typename T> T* Find(const char* name) {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* ScanFirst() { return Find<QLineEdit>("edtScanFirst"); }
    QLineEdit* Digits() { return Find<QLineEdit>("TntEdit1"); }
    void Ok() { Find<QPushButton>("btnOK")->click(); }

    // Must stay declared before dialog: members are built in this order and the dialog is handed
    // this object. Tests assign to it rather than replace it, so the dialog goes on seeing their
    // changes.
    Options options;
    TfrmSettings dialog{options};
};

TEST_F(SettingsDialogTest, ShowLoadsTheOptionsAndOkStoresTheControls) {
    // One decimal place in the mask must show as the digit count 1, and the last value, 3, is the
    // number of parallel analyses.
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
    // One step down takes the digits from 1 to 0, whose mask is "###" without a point. The next
    // line takes the analyses from 3 to 2.
    Find<UpDown>("TntUpDown2")->downButton()->click();
    Find<UpDown>("udParallelAnalyses")->downButton()->click();
    Ok();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(options.AutoScan);
    EXPECT_EQ(options.ScanFirst, 61);
    EXPECT_EQ(options.DigitsMask, "###");
    EXPECT_EQ(options.ParallelAnalyses, 2);
}

TEST_F(SettingsDialogTest, TheLibrarySwitchesShowAndOkStoresThem) {
    // Just one of the three switches is set, and each is flipped before OK, so a box tied to the
    // wrong option fails either when shown or when stored.
    options.IncludeSubfolders = true;
    dialog.show();
    EXPECT_TRUE(Find<QCheckBox>("chkIncludeSubfolders")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkOnlyMissingBpm")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkListProblems")->isChecked());
    Find<QCheckBox>("chkIncludeSubfolders")->setChecked(false);
    Find<QCheckBox>("chkOnlyMissingBpm")->setChecked(true);
    Find<QCheckBox>("chkListProblems")->setChecked(true);
    Ok();
    EXPECT_FALSE(options.IncludeSubfolders);
    EXPECT_TRUE(options.OnlyMissingBpm);
    EXPECT_TRUE(options.ListProblems);
}

TEST_F(SettingsDialogTest, TheSaveOptionsAreShownAndStored) {
    // The two options always hold opposite values, so boxes wired the wrong way round would fail
    // in both passes.
    for (const bool on : {true, false}) {
        options.KeepFileLength = on;
        options.SaveEachMeasured = !on;
        dialog.show();
        auto* keep = Find<QCheckBox>("chkKeepFileLength");
        auto* each = Find<QCheckBox>("chkSaveEachMeasured");
        EXPECT_EQ(keep->isChecked(), on);
        EXPECT_EQ(each->isChecked(), !on);
        keep->setChecked(!on);
        each->setChecked(on);
        Ok();
        EXPECT_EQ(options.KeepFileLength, !on);
        EXPECT_EQ(options.SaveEachMeasured, on);
    }
}

TEST_F(SettingsDialogTest, TheBpmRangeShowsAsAPresetOrCustomAndOkStoresIt) {
    auto* range = Find<QComboBox>("cbBpmRange");
    auto* minBpm = Find<QSpinBox>("seMinBpm");
    auto* maxBpm = Find<QSpinBox>("seMaxBpm");
    struct Case {
        int min, max;
        QString shown;
        bool custom;
    };
    // Covers an unset range, a preset, a valid range that is no preset, and a reversed one.
    const Case cases[] = {
        {0, 0, QStringLiteral("50\u2013220 (default)"), false},
        {85, 170, QStringLiteral("85\u2013170"), false},
        {90, 180, QStringLiteral("Custom"), true},
        {140, 70, QStringLiteral("50\u2013220 (default)"), false}, // no range: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        options.MinBpm = c.min;
        options.MaxBpm = c.max;
        dialog.show();
        EXPECT_EQ(range->currentText(), c.shown);
        EXPECT_EQ(minBpm->isEnabled(), c.custom);
        if (c.custom) {
            EXPECT_EQ(minBpm->value(), c.min);
            EXPECT_EQ(maxBpm->value(), c.max);
        }
        Ok();
        // Equal or reversed ends do not count as a range, so 0,0 stays 0,0 and 140,70 is stored as
        // 0,0. A valid range such as 90,180 comes back unchanged.
        const bool valid = c.min < c.max;
        EXPECT_EQ(options.MinBpm, valid ? c.min : 0);
        EXPECT_EQ(options.MaxBpm, valid ? c.max : 0);
    }

    // Custom starts from the preset shown; the minimum cannot pass the maximum.
    options.MinBpm = 70;
    options.MaxBpm = 140;
    dialog.show();
    // Custom is the last entry. setCurrentIndex() does not send activated(), which Qt keeps for a
    // choice made by the user, so the test emits it to have the dialog react.
    range->setCurrentIndex(range->count() - 1);
    emit range->activated(range->count() - 1);
    EXPECT_TRUE(minBpm->isEnabled());
    EXPECT_EQ(minBpm->value(), 70);
    maxBpm->setValue(100);
    // With the maximum at 100, the minimum is held one below it, so 250 becomes 99. At the other
    // end 10 is raised to 30.
    minBpm->setValue(250);
    EXPECT_EQ(minBpm->value(), 99);
    minBpm->setValue(10);
    EXPECT_EQ(minBpm->value(), 30);
    Find<QPushButton>("btnCancel")->click();
    EXPECT_EQ(options.MinBpm, 70); // Cancel keeps the options
    // Showing again after Cancel loads 70 to 140 afresh, so the limits of the cancelled edit, with
    // its maximum of 100, must not linger.
    dialog.show();
    range->setCurrentIndex(range->count() - 1);
    emit range->activated(range->count() - 1);
    maxBpm->setValue(300);
    minBpm->setValue(120);
    Ok();
    EXPECT_EQ(options.MinBpm, 120);
    EXPECT_EQ(options.MaxBpm, 300);
}

TEST_F(SettingsDialogTest, CancelAndEscapeLeaveTheOptionsUnchanged) {
    options = Options{true, 45, QStringLiteral("###.##")};
    // The options are not reset between the passes, so the second also depends on the first having
    // left them alone. Leaked edits would show as 46 and "###.#".
    for (const bool escape : {false, true}) {
        dialog.show();
        Find<QCheckBox>("chkAutoScan")->setChecked(false);
        Find<UpDown>("TntUpDown1")->upButton()->click();
        Find<UpDown>("TntUpDown2")->downButton()->click();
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

    // This mask is not recognised either, so the digits stay at 2 and one step down makes them 1.
    options.DigitsMask = QStringLiteral("#");
    dialog.show();
    Find<UpDown>("TntUpDown2")->downButton()->click(); // 1, then cancelled
    dialog.reject();
    options.DigitsMask = QStringLiteral("0.00");
    dialog.show();
    // The cancelled step to 1 is still there: cancelling protects the options, but the dialog
    // keeps its own digit count when the next mask is unknown. OK then replaces the unknown mask
    // with the one for that count.
    EXPECT_EQ(Digits()->text(), "1");
    Ok();
    EXPECT_EQ(options.DigitsMask, "###.#");
}

TEST_F(SettingsDialogTest, StoredScanLengthOutsideTheRangeSurvivesOk) {
    // All four values lie outside the 0 to 100 that the arrows can reach. Showing and accepting
    // them must not clamp them.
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
    // 500 is first brought to 100 and then stepped down, which gives 99, not 499.
    Find<UpDown>("TntUpDown1")->downButton()->click();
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
    // Changed while the dialog is still open: reject() does not write the controls back, and the
    // next show() loads these lower ends.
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

// Going from digits to mask and back must return the same count for 0, 1 and 2, the whole range
// the arrows allow.
TEST(DigitsMask, MapsOneToOne) {
    for (int digits = 0; digits <= 2; ++digits) {
        EXPECT_EQ(DigitsOfMask(DigitsMaskFor(digits)), digits);
    }
    EXPECT_EQ(DigitsMaskFor(1), "###.#");
    // Three decimals is one more than the dialog offers, so the mask counts as unknown, as a null
    // string does, and gives -1.
    EXPECT_EQ(DigitsOfMask(QStringLiteral("###.###")), -1);
    EXPECT_EQ(DigitsOfMask(QString()), -1);
}

} // namespace
} // namespace cadmira::dialogs
