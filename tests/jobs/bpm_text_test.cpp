/*
 * Checks how a measured tempo becomes text, once for the list and once for the file's tag. The
 * list's form follows a digit mask and a locale handed in by the caller. The tag and record forms
 * take no locale, so their tests change the default locale of the whole process and put it back at
 * the end. The expected texts also fix the rounding and the dropping of trailing zeros.
 */
#include "jobs/bpm_text.h"

#include <gtest/gtest.h>

using cadmira::jobs::BpmCellText;
using cadmira::jobs::BpmTagText;

TEST(BpmCellText, MasksLocalesAndZero) {
    const QLocale dot(QLocale::English, QLocale::UnitedStates);
    const QLocale comma(QLocale::German, QLocale::Germany);
    // Its decimal separator (U+066B) is not Latin-1.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // The locale is held by reference, so the QLocale objects above must outlive the table.
    struct Case {
        float value;
        const char* mask;
        const QLocale& locale;
        const char* expected;
    };
    // The mask sets the most decimals shown, not a fixed number: with two allowed, 98.456 becomes
    // 98.46 but 120.0 stays 120. Rounding half to even would turn 120.5 into 120 under a
    // whole-number mask, where 121 is expected.
    const Case cases[] = {
        {0.0f, "###.##", dot, "0"},
        {0.3f, "###", dot, "0"}, // rounds to nothing, shown as 0
        {0.5f, "###.#", dot, ".5"},
        {127.6f, "###", dot, "128"},
        {120.5f, "###.##", dot, "120.5"},
        {120.0f, "###.##", dot, "120"},
        {98.456f, "###.##", dot, "98.46"},
        {120.5f, "###.#", comma, "120,5"},
        {1234.5f, "###.#", comma, "1234,5"}, // no thousands separator
        {120.5f, "###", dot, "121"},         // an exact half rounds away from zero
        {0.004f, "###.##", dot, "0"},
        {120.5f, "", dot, "120.5"},
        {98.456f, "", dot, "98.4560012817383"}, // the float's value, 15 digits
        {140.0f, "", comma, "140"},
        {120.5f, "###.#", arabic, "120\u066B5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BpmCellText(c.value, QString::fromLatin1(c.mask), c.locale),
                  QString::fromUtf8(c.expected))
            << c.value << " with \"" << c.mask << "\" in " << c.locale.name().toStdString();
}

TEST(BpmTagText, AlwaysAPointWhateverTheLocale) {
    // A default-constructed QLocale takes the default of that moment, so it has to be made before
    // the first setDefault.
    const QLocale before;
    for (const QLocale& locale :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(BpmTagText(214.09f, QStringLiteral("###.##")), QByteArray("214.09"))
            << locale.name().toStdString();
        EXPECT_EQ(BpmTagText(120.5f, QStringLiteral("###")), QByteArray("121"));
    }
    // The checks above are EXPECTs, which do not leave the test, so this is reached even after a
    // failure and later tests get their locale back.
    QLocale::setDefault(before);
}

TEST(BpmRecordText, TheTagsFormWhateverTheListShows) {
    using cadmira::jobs::BpmRecordText;
    using cadmira::jobs::BpmState;
    using cadmira::jobs::RowBpm;
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    RowBpm bpm;
    bpm.state = BpmState::Measured;
    // Two decimals give 127.30, and the trailing zero is dropped.
    bpm.value = 127.298f;
    bpm.mask = QStringLiteral("###.##");
    EXPECT_EQ(BpmRecordText(bpm), QByteArray("127.3"));
    // Value and mask stay as they were, so the 0 can only come from the state.
    bpm.state = BpmState::Failed;
    EXPECT_EQ(BpmRecordText(bpm), QByteArray("0"));
    // Rows without a result give no text at all, which keeps them apart from the 0 of a failed
    // measurement.
    for (const BpmState state : {BpmState::None, BpmState::Pending}) {
        bpm.state = state;
        EXPECT_EQ(BpmRecordText(bpm), QByteArray());
    }
    QLocale::setDefault(before);
}
