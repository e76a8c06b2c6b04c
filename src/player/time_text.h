#pragma once
// The text of a playing time for the player's two time labels: minutes and seconds with
// the locale's time separator, minutes unbounded (75 minutes read "75:00").

#include <QLocale>
#include <QString>
#include <cstdint>

namespace cadmira::player {

// The separator between hours and minutes in the locale's short time format (":" where
// the format gives none).
QString TimeSeparator(const QLocale& locale);

// "00:00" for 0 or less; otherwise minutes (at least two digits), the separator, and the
// whole seconds (two digits).
QString TimeText(std::int32_t milliseconds, const QLocale& locale = QLocale());

// Seconds as the audio layer reports them, in whole milliseconds rounded to the nearest
// (halves to even); failures (negative) and values beyond the 32-bit range are clamped.
std::int32_t SecondsToMilliseconds(float seconds);

} // namespace cadmira::player
