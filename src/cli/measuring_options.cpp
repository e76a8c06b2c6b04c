/*
 * Registers the measuring options and copies their values into the options the jobs read. The
 * range stays text in between: the validator parses it once to refuse bad input during parsing,
 * and ApplyMeasuringArguments parses it again for the numbers. Call the latter only after the
 * command line has been parsed.
 */
#include "cli/measuring_options.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cadmira::cli {

namespace {

struct BpmRange {
    std::int32_t minBpm = 0;
    std::int32_t maxBpm = 0;
};

// A whole number of at most a few digits; nullopt for anything else.
std::optional<std::int32_t> WholeBpm(std::string_view text) {
    // Five characters hold at most 99999, which fits 32 bits, so the conversion below cannot
    // overflow.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use: "70x" gives 70 with end at the x, and
    // only the comparison with the text's end refuses it.
    if (status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "70-140" as a range; nullopt with `error` saying what is wrong with it.
std::optional<BpmRange> ParseBpmRange(std::string_view text, std::string& error) {
    // The first dash splits the text. Without one both halves are nullopt, so "70" gets the same
    // message as "a-b".
    const std::size_t dash = text.find('-');
    const auto minBpm =
        dash == std::string_view::npos ? std::nullopt : WholeBpm(text.substr(0, dash));
    const auto maxBpm =
        dash == std::string_view::npos ? std::nullopt : WholeBpm(text.substr(dash + 1));
    if (!minBpm || !maxBpm) {
        error = "expected MIN-MAX in whole BPM, for example 70-140";
        return std::nullopt;
    }
    // Tested before the limits, so "140-70" is told about its order; equal ends are refused too.
    if (*minBpm >= *maxBpm) {
        error = "the minimum must be below the maximum";
        return std::nullopt;
    }
    if (!IsBpmRange(*minBpm, *maxBpm)) {
        error = "both ends must lie between " + std::to_string(kLowestRangeBpm) + " and " +
                std::to_string(kHighestRangeBpm) + " BPM";
        return std::nullopt;
    }
    return BpmRange{*minBpm, *maxBpm};
}

} // namespace

void AddMeasuringOptions(CLI::App& command, MeasuringArguments& arguments) {
    command.add_option("--scan-first", arguments.scanFirst, "Seconds measured from the start")
        ->check(CLI::Range(0, kMaxScanFirstOnCommandLine));
    command.add_option("--digits", arguments.digits, "Decimals shown: 0, 1 or 2")
        ->check(CLI::Range(0, kMaxDigits));
    command.add_option("--jobs", arguments.jobs, "Files measured side by side (0: one per core)")
        ->check(CLI::Range(0, kMaxParallelAnalyses));
    const CLI::Validator isRange(
        [](std::string& value) {
            // The parser takes an empty string as valid and any other text as the error to show.
            std::string error;
            if (ParseBpmRange(value, error))
                return std::string();
            return value + ": " + error;
        },
        "MIN-MAX");
    command
        .add_option("--range", arguments.range,
                    "The tempi a result may take, in whole BPM, e.g. 70-140 (default: 50-220)")
        ->check(isRange);
}

void ApplyMeasuringArguments(const MeasuringArguments& arguments, Options& options) {
    options.ScanFirst = arguments.scanFirst;
    options.DigitsMask = DigitsMaskFor(arguments.digits);
    options.ParallelAnalyses = arguments.jobs;
    std::string error;
    // An empty range does not parse, so without --range MinBpm and MaxBpm keep the values they
    // had. The error text is dropped because the validator has already refused bad input.
    if (const auto range = ParseBpmRange(arguments.range, error)) {
        options.MinBpm = range->minBpm;
        options.MaxBpm = range->maxBpm;
    }
}

} // namespace cadmira::cli
