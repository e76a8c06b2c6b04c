#pragma once
// The user's options, read by the jobs and edited by the settings dialog. New options
// join as fields with their defaults, so every place that copies the options carries
// them along.

#include <QString>
#include <cstdint>

namespace cadmira {

struct Options {
    bool AutoScan = true;
    std::int32_t ScanFirst = 45; // seconds of audio measured from the start of a file
    QString DigitsMask = QStringLiteral("###.##"); // "###", "###.#" or "###.##"
    // Files measured side by side; 0 means one per processor core.
    std::int32_t ParallelAnalyses = 0;
};

// The number of files measured side by side for `setting` (0 = one per core).
int AnalysesFor(std::int32_t setting);

} // namespace cadmira
