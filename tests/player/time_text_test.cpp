#include "player/time_text.h"

#include <gtest/gtest.h>

namespace cadmira::player {
namespace {

TEST(TimeText, MinutesAndSecondsWithoutHourField) {
    const QLocale c(QLocale::C);
    const struct {
        std::int32_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00"},         {-5, "00:00"},         {999, "00:00"},
        {59'999, "00:59"},    {60'000, "01:00"},     {605'000, "10:05"},
        {4'500'000, "75:00"}, {6'000'000, "100:00"}, {7'500'000, "125:00"},
    };
    for (const auto& c_ : cases) {
        EXPECT_EQ(TimeText(c_.ms, c).toStdString(), c_.text) << c_.ms;
    }
}

TEST(TimeText, UsesTheLocaleTimeSeparator) {
    EXPECT_EQ(TimeText(65'000, QLocale(QLocale::Finnish)).toStdString(), "01.05");
    EXPECT_EQ(TimeText(65'000, QLocale(QLocale::German)).toStdString(), "01:05");
    EXPECT_EQ(TimeText(65'000, QLocale(QStringLiteral("da_DK"))).toStdString(), "01.05");
    // A word between the hour and the minutes ("HH 'h' mm") is no separator.
    EXPECT_EQ(TimeText(65'000, QLocale(QStringLiteral("fr_CA"))).toStdString(), "01:05");
    // Nothing to separate: always the plain zero time.
    EXPECT_EQ(TimeText(0, QLocale(QLocale::Finnish)).toStdString(), "00:00");
}

TEST(TimeText, SecondsRoundToWholeMillisecondsHalvesToEven) {
    EXPECT_EQ(SecondsToMilliseconds(1.5f), 1500);
    EXPECT_EQ(SecondsToMilliseconds(0.0625f), 62); // exact half rounds to even
    EXPECT_EQ(SecondsToMilliseconds(0.1875f), 188);
    EXPECT_EQ(SecondsToMilliseconds(-1.0f), 0); // failed query
    EXPECT_EQ(SecondsToMilliseconds(1e12f), std::numeric_limits<std::int32_t>::max());
}

} // namespace
} // namespace cadmira::player
