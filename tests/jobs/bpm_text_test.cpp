#include "jobs/bpm_text.h"

#include <gtest/gtest.h>

using cadmira::jobs::BpmCellText;

TEST(BpmCellText, MasksLocalesAndZero) {
    const QLocale dot(QLocale::English, QLocale::UnitedStates);
    const QLocale comma(QLocale::German, QLocale::Germany);
    struct Case {
        float value;
        const char* mask;
        const QLocale& locale;
        const char* expected;
    };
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(BpmCellText(c.value, QString::fromLatin1(c.mask), c.locale),
                  QString::fromLatin1(c.expected))
            << c.value << " with \"" << c.mask << "\" in " << c.locale.name().toStdString();
}
