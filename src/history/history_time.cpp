/*
 * Converts between milliseconds since 1970 in UTC and readable times. The text written is in UTC
 * and ends in Z, a form the parser reads back to the same value. The parser also takes a date
 * alone, a time without seconds, and a zone offset. With a zone the result is worked out by
 * calendar arithmetic; without one it depends on the process's local time zone.
 */
#include "history/history_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace cadmira::history {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0, and (153 * month + 2) / 5 gives the days before a month: 0, 31, 61, 92.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01, era 4 and day 135080 add up to 719468, so the
    // result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UtcTimeText(std::int64_t timeMs) {
    // Expects a time from 1970 on, as division and remainder round toward zero: 1500 gives second
    // 1 and .500.
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(timeMs % 1000));
    return text;
}

std::optional<std::int64_t> ParseUserTime(std::string_view text) {
    // sscanf needs a terminated string, which a view does not promise.
    std::string s(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0, used = 0;
    // %n gives the characters consumed, so 2024-1-2, ending at 8, is refused.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
        return std::nullopt;
    std::size_t at = 10;
    if (at < s.size() && (s[at] == 'T' || s[at] == ' ')) {
        int n = 0;
        if (std::sscanf(s.c_str() + at + 1, "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5)
            return std::nullopt;
        at += 1 + static_cast<std::size_t>(n);
        if (at < s.size() && s[at] == ':') {
            if (std::sscanf(s.c_str() + at + 1, "%2d%n", &sec, &n) != 1 || n != 2)
                return std::nullopt;
            at += 3;
            if (at < s.size() && s[at] == '.') {
                if (std::sscanf(s.c_str() + at + 1, "%3d%n", &ms, &n) != 1)
                    return std::nullopt;
                // Scales a short fraction to milliseconds: ".5" becomes 500. A fourth digit is
                // left over and refused below as a zone.
                for (int k = n; k < 3; ++k)
                    ms *= 10;
                at += 1 + static_cast<std::size_t>(n);
            }
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    // Empty means local time, which differs from an offset of 0.
    std::optional<std::int64_t> offsetMinutes;
    if (at < s.size()) {
        if (s.substr(at) == "Z") {
            offsetMinutes = 0;
        } else if (s[at] == '+' || s[at] == '-') {
            int oh = 0, om = 0, n = 0;
            if (std::sscanf(s.c_str() + at + 1, "%2d:%2d%n", &oh, &om, &n) != 2 ||
                at + 1 + static_cast<std::size_t>(n) != s.size())
                return std::nullopt;
            offsetMinutes = (s[at] == '-' ? -1 : 1) * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
    }
    std::int64_t seconds = 0;
    if (offsetMinutes) {
        // The offset is subtracted to reach UTC: 12:00+02:00 is 10:00Z.
        seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                  h * 3600 + mi * 60 + sec - *offsetMinutes * 60;
    } else {
        std::tm local{};
        local.tm_year = y - 1900;
        local.tm_mon = mo - 1;
        local.tm_mday = d;
        local.tm_hour = h;
        local.tm_min = mi;
        local.tm_sec = sec;
        // Lets mktime decide whether summer time applies on that date.
        local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        if (t == static_cast<std::time_t>(-1))
            return std::nullopt;
        seconds = t;
    }
    return seconds * 1000 + ms;
}

} // namespace cadmira::history
