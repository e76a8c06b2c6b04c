#pragma once
// Times in the history: milliseconds since 1970 (UTC), written as ISO 8601 text
// ("2026-12-18T04:35:12.123Z") whatever the locale, and read from what a user types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cadmira::history {

[[nodiscard]] std::int64_t NowMs();
[[nodiscard]] std::string UtcTimeText(std::int64_t timeMs);
// A time the user gives: "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.mmm]]" or with a "T", in
// local time unless it ends in "Z" or an offset such as "+01:00". nullopt when it is none.
[[nodiscard]] std::optional<std::int64_t> ParseUserTime(std::string_view text);

} // namespace cadmira::history
