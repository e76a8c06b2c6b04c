#include "player/time_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cadmira::player {

QString TimeSeparator(const QLocale& locale) {
    // The hour field comes first in every short time format; the separator is what lies
    // between it and the next field.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype hour = format.indexOf(QLatin1Char('H'));
    if (hour < 0) {
        hour = format.indexOf(QLatin1Char('h'));
    }
    if (hour < 0) {
        return QStringLiteral(":");
    }
    qsizetype start = hour;
    while (start < format.size() &&
           (format[start] == QLatin1Char('H') || format[start] == QLatin1Char('h'))) {
        ++start;
    }
    qsizetype end = start;
    while (end < format.size() && format[end] != QLatin1Char('m')) {
        ++end;
    }
    if (end == format.size()) {
        return QStringLiteral(":");
    }
    // A separator is punctuation such as ":" or "."; some formats put a quoted word
    // there instead ("HH 'h' mm"), which means hours and would misread as minutes and
    // seconds, so those fall back to ":".
    QString separator = format.mid(start, end - start).remove(QLatin1Char('\'')).trimmed();
    const bool punctuation =
        !separator.isEmpty() && std::none_of(separator.cbegin(), separator.cend(), [](QChar c) {
            return c.isLetterOrNumber() || c.isSpace();
        });
    return punctuation ? separator : QStringLiteral(":");
}

QString TimeText(std::int32_t milliseconds, const QLocale& locale) {
    if (milliseconds <= 0) {
        return QStringLiteral("00:00");
    }
    const std::int32_t minutes = milliseconds / 60000;
    const std::int32_t seconds = (milliseconds % 60000) / 1000;
    return QStringLiteral("%1%2%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(TimeSeparator(locale))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

std::int32_t SecondsToMilliseconds(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms > 0.0)) {
        return 0;
    }
    if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<std::int32_t>(std::nearbyint(ms));
}

} // namespace cadmira::player
