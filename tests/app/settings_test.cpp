/*
 * Exercises LoadSettings and SaveSettings against an ini file that SettingsSandbox provides, with
 * real widgets for the window placement. A test usually writes a key as text, loads it into a
 * window and an Options, and compares both with the expected values; the sandbox then shows what
 * was written back. Starting values mostly differ from the expected ones, so that a load which
 * assigned nothing would fail. SaveSettings needs a key that already exists, so tests that save
 * call LoadSettings first or write an ini.
 */
#include "app/settings.h"
#include "platform/settings_sandbox.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace cadmira::app {
namespace {

using testsupport::SettingsSandbox;

// Differs from the Path in FullKey, so a test can tell a load that recorded the running program
// from one that left the key alone.
const QString kExe = QStringLiteral("/opt/cadmira/bin/cadmira");

// A complete key as a previous run left it; tests drop or damage single lines of it.
QByteArray FullKey(const QByteArray& replace = {}, const QByteArray& with = {}) {
    // The text ends in a newline, so callers can append further lines and these still fall under
    // [General].
    QByteArray text = "[General]\n"
                      "Top=40\n"
                      "Left=30\n"
                      "Width=900\n"
                      "Height=600\n"
                      "wsMaximized=0\n"
                      "opAutoScan=0\n"
                      "opScanFirst=20\n"
                      "opDigits=###.#\n"
                      "Path=/old/place/cadmira\n";
    // The search text has to match the lines above exactly, including the newline when a whole
    // line is to go; text that is not found leaves the key complete. Neighbouring lines can be
    // replaced in one call.
    if (!replace.isEmpty())
        text.replace(replace, with);
    return text;
}

class SettingsTest : public testing::Test {
protected:
    SettingsTest() {
        // The window's design placement and the options' values at creation.
        window_.move(314, 221);
        window_.resize(760, 460);
        // ScanFirst starts at 30 while the default is 45, so ExpectDefaults can tell a load that
        // assigned the default from one that kept the caller's value.
        options_.AutoScan = true;
        options_.ScanFirst = 30;
        options_.DigitsMask = QStringLiteral("###.##");
    }

    void ExpectDefaults() const {
        EXPECT_TRUE(options_.AutoScan);
        EXPECT_EQ(options_.ScanFirst, 45);
        EXPECT_EQ(options_.DigitsMask, QStringLiteral("###.##"));
    }

    // Declared first, so it is in place before the window and options exist and goes after them.
    SettingsSandbox sandbox_;
    QWidget window_;
    Options options_;
};

TEST_F(SettingsTest, FirstStartCreatesTheKeyWithTheDesignPlacementAndTheDefaults) {
    LoadSettings(window_, options_, kExe);
    ExpectDefaults();
    EXPECT_EQ(sandbox_.Value("Left").toInt(), 314);
    EXPECT_EQ(sandbox_.Value("Top").toInt(), 221);
    EXPECT_EQ(sandbox_.Value("Width").toInt(), 760);
    EXPECT_EQ(sandbox_.Value("Height").toInt(), 460);
    EXPECT_EQ(sandbox_.Value("wsMaximized").toInt(), 0);
    EXPECT_EQ(sandbox_.Value("opAutoScan").toInt(), 1);
    // The key receives the default 45, not the 30 that the options held when they were passed in.
    EXPECT_EQ(sandbox_.Value("opScanFirst").toInt(), 45);
    EXPECT_EQ(sandbox_.Value("opDigits").toString(), QStringLiteral("###.##"));
    EXPECT_EQ(sandbox_.Value("Path").toString(), kExe);
}

TEST_F(SettingsTest, AStoredKeyGivesPlacementAndOptionsAndRecordsThePath) {
    sandbox_.WriteIni(FullKey());
    LoadSettings(window_, options_, kExe);
    // QPoint takes Left before Top, the reverse of their order in the key: Left=30 and Top=40 give
    // (30, 40).
    EXPECT_EQ(window_.pos(), QPoint(30, 40));
    EXPECT_EQ(window_.size(), QSize(900, 600));
    EXPECT_FALSE(options_.AutoScan);
    EXPECT_EQ(options_.ScanFirst, 20);
    EXPECT_EQ(options_.DigitsMask, QStringLiteral("###.#"));
    EXPECT_EQ(sandbox_.Value("Path").toString(), kExe);
}

TEST_F(SettingsTest, OptionValuesAreTakenAsStored) {
    // Any nonzero value is on; a scan length outside the dialog's range is kept.
    sandbox_.WriteIni(FullKey("opAutoScan=0\nopScanFirst=20", "opAutoScan=7\nopScanFirst=500"));
    LoadSettings(window_, options_, kExe);
    EXPECT_TRUE(options_.AutoScan);
    EXPECT_EQ(options_.ScanFirst, 500);
}

// A damaged key: which placement values reached the window before the failure; the
// options always fall back to the defaults and "Path" is left as it was.
struct DamagedKey {
    const char* what;
    // Text handed to FullKey: this line is swapped for the replacement, and an empty replacement
    // drops it.
    QByteArray line;
    QByteArray replacement;
    QPoint position;
    QSize size;
};

TEST_F(SettingsTest, ADamagedKeyCostsTheOptionsButNotTheStart) {
    // The expected placements show the order of reading and that it stops at the first failure.
    // Without Top, not even Left=30 is applied. A bad Width leaves the position at (30, 40) and
    // the size untouched, and a bad Height gives 900 x 460, the stored width with the design
    // height. Failures among the options come after the whole placement has been applied.
    const DamagedKey cases[] = {
        {"Top missing", "Top=40\n", "", {314, 221}, {760, 460}},
        {"Width not an integer", "Width=900\n", "Width=wide\n", {30, 40}, {760, 460}},
        {"Height binary", "Height=600\n", "Height=@ByteArray(600)\n", {30, 40}, {900, 460}},
        {"opScanFirst missing", "opScanFirst=20\n", "", {30, 40}, {900, 600}},
        {"opAutoScan a word", "opAutoScan=0\n", "opAutoScan=yes\n", {30, 40}, {900, 600}},
        {"opDigits binary", "opDigits=###.#\n", "opDigits=@ByteArray(###)\n", {30, 40}, {900, 600}},
    };
    int n = 0;
    for (const DamagedKey& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsSandbox sandbox; // a fresh file for each case
        QWidget window;
        window.move(314, 221);
        window.resize(760, 460);
        // All three values differ from the defaults checked below, so a pass means the failed load
        // really reset them.
        Options options{false, 30, QStringLiteral("###")};
        sandbox.WriteIni(FullKey(c.line, c.replacement));
        // The program path is new for each case (cadmira0, cadmira1 and so on), so a Path written
        // in spite of the failure would show up.
        LoadSettings(window, options, kExe + QString::number(n++));
        EXPECT_EQ(window.pos(), c.position);
        EXPECT_EQ(window.size(), c.size);
        EXPECT_TRUE(options.AutoScan);
        EXPECT_EQ(options.ScanFirst, 45);
        EXPECT_EQ(options.DigitsMask, QStringLiteral("###.##"));
        EXPECT_EQ(sandbox.Value("Path").toString(), QStringLiteral("/old/place/cadmira"));
    }
}

// Unlike a missing opScanFirst, a missing mask does not count as damage: the other options are
// taken from the key and Path is updated.
TEST_F(SettingsTest, AMissingDigitsMaskReadsAsEmptyText) {
    sandbox_.WriteIni(FullKey("opDigits=###.#\n", ""));
    LoadSettings(window_, options_, kExe);
    EXPECT_EQ(options_.DigitsMask, QString());
    EXPECT_FALSE(options_.AutoScan);
    EXPECT_EQ(options_.ScanFirst, 20);
    EXPECT_EQ(sandbox_.Value("Path").toString(), kExe);
}

TEST_F(SettingsTest, SavingWritesPlacementOptionsAndPath) {
    // Creates the key. Without it SaveSettings would find none and write nothing, as the last test
    // here shows.
    LoadSettings(window_, options_, kExe);
    window_.move(50, 60);
    window_.resize(640, 480);
    // The values go by the order of the members in Options: AutoScan, ScanFirst, DigitsMask,
    // ParallelAnalyses, MinBpm, MaxBpm. Reordering those members changes what this line means.
    options_ = Options{false, 12, QStringLiteral("###"), 3, 85, 170};
    EXPECT_TRUE(SaveSettings(window_, options_, kExe));
    EXPECT_EQ(sandbox_.Value("Left").toInt(), 50);
    EXPECT_EQ(sandbox_.Value("Top").toInt(), 60);
    EXPECT_EQ(sandbox_.Value("Width").toInt(), 640);
    EXPECT_EQ(sandbox_.Value("Height").toInt(), 480);
    EXPECT_EQ(sandbox_.Value("opAutoScan").toInt(), 0);
    EXPECT_EQ(sandbox_.Value("opScanFirst").toInt(), 12);
    EXPECT_EQ(sandbox_.Value("opDigits").toString(), QStringLiteral("###"));
    EXPECT_EQ(sandbox_.Value("opParallelAnalyses").toInt(), 3);
    EXPECT_EQ(sandbox_.Value("opMinBpm").toInt(), 85);
    EXPECT_EQ(sandbox_.Value("opMaxBpm").toInt(), 170);

    // What was saved is what the next start shows.
    QWidget next;
    Options nextOptions;
    LoadSettings(next, nextOptions, kExe);
    EXPECT_EQ(next.pos(), QPoint(50, 60));
    EXPECT_EQ(next.size(), QSize(640, 480));
    EXPECT_FALSE(nextOptions.AutoScan);
    EXPECT_EQ(nextOptions.ScanFirst, 12);
    EXPECT_EQ(nextOptions.DigitsMask, QStringLiteral("###"));
    EXPECT_EQ(nextOptions.ParallelAnalyses, 3);
    EXPECT_EQ(nextOptions.MinBpm, 85);
    EXPECT_EQ(nextOptions.MaxBpm, 170);
}

TEST_F(SettingsTest, TheBpmRangeIsTheEstimatorsOwnUnlessAValidOneIsStored) {
    LoadSettings(window_, options_, kExe); // first start
    EXPECT_EQ(options_.MinBpm, 0);
    EXPECT_EQ(options_.MaxBpm, 0);
    EXPECT_EQ(sandbox_.Value("opMinBpm").toInt(), 0);
    EXPECT_EQ(sandbox_.Value("opMaxBpm").toInt(), 0);

    struct Case {
        const char* what;
        // Lines appended to an otherwise complete key.
        QByteArray extra;
        int min, max;
    };
    // The two limits stand or fall together: when either is unusable or they are out of order,
    // both read as 0. A narrow range such as 118 to 122 is still valid.
    const Case cases[] = {
        {"a key from before the setting", "", 0, 0},
        {"a stored range", "opMinBpm=70\nopMaxBpm=140\n", 70, 140},
        {"narrower than an octave", "opMinBpm=118\nopMaxBpm=122\n", 118, 122},
        {"minimum above maximum", "opMinBpm=140\nopMaxBpm=70\n", 0, 0},
        {"beyond the limits", "opMinBpm=10\nopMaxBpm=900\n", 0, 0},
        {"half a range", "opMinBpm=70\n", 0, 0},
        {"not an integer", "opMinBpm=slow\nopMaxBpm=140\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsSandbox sandbox;
        Options options;
        // A valid range to begin with, so a result of 0 and 0 must come from the load and not from
        // untouched options.
        options.MinBpm = 100;
        options.MaxBpm = 200;
        sandbox.WriteIni(FullKey() + c.extra);
        LoadSettings(window_, options, kExe);
        EXPECT_EQ(options.MinBpm, c.min);
        EXPECT_EQ(options.MaxBpm, c.max);
        // A bad range costs just the range, whereas a damaged opScanFirst sends the options back
        // to their defaults.
        EXPECT_EQ(options.ScanFirst, 20); // the other options stay
    }
}

TEST_F(SettingsTest, AKeyWithoutParallelAnalysesKeepsItsOtherOptions) {
    // FullKey is a key from before the setting existed; a value of another type reads
    // as the default too.
    for (const QByteArray& extra : {QByteArray(), QByteArray("opParallelAnalyses=many\n")}) {
        SettingsSandbox sandbox;
        Options options;
        // Neither the default nor a stored value, so the 0 expected below has to be assigned by
        // the load.
        options.ParallelAnalyses = 5;
        sandbox.WriteIni(FullKey() + extra);
        LoadSettings(window_, options, kExe);
        EXPECT_EQ(options.ParallelAnalyses, 0);
        EXPECT_FALSE(options.AutoScan);
        EXPECT_EQ(options.ScanFirst, 20);
        EXPECT_EQ(sandbox.Value("Path").toString(), kExe);
    }
}

TEST_F(SettingsTest, TheLibrarySwitchesComeBackAndAKeyWithoutThemKeepsItsOptions) {
    LoadSettings(window_, options_, kExe);
    options_.ListProblems = true;
    options_.IncludeSubfolders = true;
    options_.OnlyMissingBpm = true;
    ASSERT_TRUE(SaveSettings(window_, options_, kExe));
    Options next;
    LoadSettings(window_, next, kExe);
    EXPECT_TRUE(next.ListProblems);
    EXPECT_TRUE(next.IncludeSubfolders);
    EXPECT_TRUE(next.OnlyMissingBpm);

    // A key from before the switches, or with one that is no integer: they are off, and
    // the other options stay.
    for (const QByteArray& extra : {QByteArray(), QByteArray("opIncludeSubfolders=yes\n")}) {
        SettingsSandbox sandbox;
        Options options;
        // Starts switched on, so the load must turn it off both when the line is absent and when
        // it holds a word.
        options.IncludeSubfolders = true;
        sandbox.WriteIni(FullKey() + extra);
        LoadSettings(window_, options, kExe);
        EXPECT_FALSE(options.ListProblems);
        EXPECT_FALSE(options.IncludeSubfolders);
        EXPECT_FALSE(options.OnlyMissingBpm);
        EXPECT_EQ(options.ScanFirst, 20);
    }
}

// The save options: off in a key from before they existed, and kept as saved.
TEST_F(SettingsTest, TheSaveOptionsAreOffUnlessStoredOn) {
    for (const QByteArray& extra :
         {QByteArray(), QByteArray("opKeepFileLength=1\nopSaveEachMeasured=1\n")}) {
        SettingsSandbox sandbox;
        Options options;
        // Starts as the opposite of what the load should give: on when the key lacks the line, off
        // when the key says 1.
        options.KeepFileLength = !extra.isEmpty() ? false : true;
        sandbox.WriteIni(FullKey() + extra);
        LoadSettings(window_, options, kExe);
        EXPECT_EQ(options.KeepFileLength, !extra.isEmpty());
        EXPECT_EQ(options.SaveEachMeasured, !extra.isEmpty());
        EXPECT_EQ(options.ScanFirst, 20);
        // Flips one switch and leaves the other as loaded, so the save must store them separately.
        // The key without the lines ends with opSaveEachMeasured=1 and opKeepFileLength=0, the
        // other key with 0 and 1.
        options.SaveEachMeasured = extra.isEmpty();
        SaveSettings(window_, options, kExe);
        EXPECT_EQ(sandbox.Value("opSaveEachMeasured").toInt(), extra.isEmpty() ? 1 : 0);
        EXPECT_EQ(sandbox.Value("opKeepFileLength").toInt(), extra.isEmpty() ? 0 : 1);
    }
}

TEST_F(SettingsTest, AMaximizedWindowIsSavedWithItsBoundsAndComesBackNormal) {
    LoadSettings(window_, options_, kExe);
    window_.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.isMaximized(); }));
    // Lets late geometry changes arrive before the bounds are noted, since the save is compared
    // with exactly these values.
    QTest::qWait(20);
    const QPoint position = window_.pos();
    const QSize size = window_.size();
    // Guards the test itself: if maximizing did not change the size, the checks below would prove
    // nothing.
    ASSERT_NE(size, QSize(760, 460));
    SaveSettings(window_, options_, kExe);
    EXPECT_EQ(sandbox_.Value("wsMaximized").toInt(), 1);
    EXPECT_EQ(sandbox_.Value("Width").toInt(), size.width());
    EXPECT_EQ(sandbox_.Value("Height").toInt(), size.height());

    QWidget next;
    Options nextOptions;
    LoadSettings(next, nextOptions, kExe);
    // The stored wsMaximized=1 does not maximize the window again; it opens as a normal one with
    // the bounds it had while maximized.
    EXPECT_FALSE(next.isMaximized());
    EXPECT_EQ(next.pos(), position);
    EXPECT_EQ(next.size(), size);
}

TEST_F(SettingsTest, AKeyDeletedWhileRunningIsNotWrittenAgain) {
    LoadSettings(window_, options_, kExe);
    ASSERT_TRUE(sandbox_.IniExists());
    ASSERT_TRUE(QFile::remove(sandbox_.IniPath()));
    // A vanished key is not a failure: the call reports success although nothing is written.
    EXPECT_TRUE(SaveSettings(window_, options_, kExe));
    EXPECT_FALSE(sandbox_.IniExists());
}

} // namespace
} // namespace cadmira::app
