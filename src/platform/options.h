#pragma once
// The user's three options, read by the jobs and edited by the settings dialog.

#include <QString>
#include <cstdint>

namespace cadmira {

struct Options {
    bool AutoScan = true;
    std::int32_t ScanFirst = 45; // seconds of audio measured from the start of a file
    QString DigitsMask = QStringLiteral("###.##"); // "###", "###.#" or "###.##"
};

} // namespace cadmira
