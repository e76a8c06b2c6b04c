/*
 * Checks and applies the --range text. ParseBpmRange does the work for both sides: AddRangeOption
 * wraps it in a validator so that a bad value stops the parsing, and ApplyRangeOption calls it
 * again to get the numbers. The text itself is all that is kept between the two.
 */
#include "cli/range_option.h"

#include "platform/options.h"

#include <charconv>

namespace cadmira::cli {

namespace {

// A whole number of at most a few digits; nullopt for anything else.
std::optional<std::int32_t> WholeBpm(std::string_view text) {
    // The length limit keeps the value at 99999 or below, so it fits the 32-bit result. It also
    // refuses zero-padded forms such as "000070".
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "140 " with a trailing space is refused although 140 was
    // read.
    if (status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<BpmRangeArgument> ParseBpmRange(std::string_view text, std::string& error) {
    // Only the first dash separates: "70--140" leaves "-140" as the maximum, which is read as a
    // negative number and then fails the order test.
    const std::size_t dash = text.find('-');
    const auto minBpm =
        dash == std::string_view::npos ? std::nullopt : WholeBpm(text.substr(0, dash));
    const auto maxBpm =
        dash == std::string_view::npos ? std::nullopt : WholeBpm(text.substr(dash + 1));
    if (!minBpm || !maxBpm) {
        error = "expected MIN-MAX in whole BPM, for example 70-140";
        return std::nullopt;
    }
    if (*minBpm >= *maxBpm) {
        error = "the minimum must be below the maximum";
        return std::nullopt;
    }
    // By now the minimum is below the maximum, so a failure here is about the limits alone.
    if (!IsBpmRange(*minBpm, *maxBpm)) {
        error = "both ends must lie between " + std::to_string(kLowestRangeBpm) + " and " +
                std::to_string(kHighestRangeBpm) + " BPM";
        return std::nullopt;
    }
    return BpmRangeArgument{*minBpm, *maxBpm};
}

void AddRangeOption(CLI::App& command, std::string& text) {
    const CLI::Validator isRange(
        [](std::string& value) {
            std::string error;
            if (ParseBpmRange(value, error))
                return std::string();
            // The value goes in front of the reason, so the usage error shows what was typed.
            return value + ": " + error;
        },
        "MIN-MAX");
    command
        .add_option("--range", text,
                    "The tempi a result may take, in whole BPM, e.g. 70-140 (default: 50-220)")
        ->check(isRange);
}

void ApplyRangeOption(const std::string& text, Options& options) {
    std::string error;
    // Empty text gives nullopt, which leaves both limits in the options untouched.
    if (const auto range = ParseBpmRange(text, error)) {
        options.MinBpm = range->minBpm;
        options.MaxBpm = range->maxBpm;
    }
}

} // namespace cadmira::cli
