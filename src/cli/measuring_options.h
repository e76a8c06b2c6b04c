#pragma once
// How detect and scan measure: --scan-first, --digits, --jobs and --range, and how
// they reach the options the jobs read.

#include "platform/options.h"

#include <CLI/CLI.hpp>
#include <string>

namespace cadmira::cli {

struct MeasuringArguments {
    int scanFirst = kDefaultScanFirst;
    int digits = kDefaultDigits;
    int jobs = 0;      // files measured side by side; 0 for one per core
    std::string range; // MIN-MAX in whole BPM; empty without --range
};

// Registers the options on `command`. A bad value is a usage error (exit status 2)
// that says what is wrong with it.
void AddMeasuringOptions(CLI::App& command, MeasuringArguments& arguments);
// Puts them into the options the jobs read.
void ApplyMeasuringArguments(const MeasuringArguments& arguments, Options& options);

} // namespace cadmira::cli
