#pragma once
// --range MIN-MAX of detect and scan: the tempi a measurement may answer with.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cadmira {
struct Options;
}

namespace cadmira::cli {

struct BpmRangeArgument {
    std::int32_t minBpm = 0;
    std::int32_t maxBpm = 0;
};

// "70-140" as a range; nullopt with `error` saying what is wrong with it.
std::optional<BpmRangeArgument> ParseBpmRange(std::string_view text, std::string& error);

// Registers --range on `command`; a bad range is a usage error (exit status 2) that
// says what is wrong. `text` stays empty without the option.
void AddRangeOption(CLI::App& command, std::string& text);

// Puts the range of --range (when given) into the options the jobs read.
void ApplyRangeOption(const std::string& text, Options& options);

} // namespace cadmira::cli
