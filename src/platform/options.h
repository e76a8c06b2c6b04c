#pragma once
// The user's options, read by the jobs and edited by the settings dialog. New options
// join as fields with their defaults, so every place that copies the options carries
// them along. This is the one home of the defaults: a first start, a damaged key and
// the command line all take them from here (the window's values at its creation, which
// loading its settings always replaces, stay with the window).

#include <QString>
#include <cstdint>

namespace cadmira {

// Seconds of audio measured from the start of a file, unless the user says otherwise.
inline constexpr std::int32_t kDefaultScanFirst = 45;
// The settings dialog's up-down goes to 100 seconds; the command line, used on long
// mixes and whole albums, takes up to an hour.
inline constexpr std::int32_t kMaxScanFirstInDialog = 100;
inline constexpr std::int32_t kMaxScanFirstOnCommandLine = 3600;

// Decimals a BPM is shown with, 0 to kMaxDigits; each has its digits mask.
inline constexpr int kMaxDigits = 2;
inline constexpr int kDefaultDigits = 2;
// "###", "###.#" or "###.##" for 0, 1 or 2 decimals (clamped to that).
QString DigitsMaskFor(int digits);
// The decimals of one of those masks; -1 for any other text.
int DigitsOfMask(const QString& mask);

struct Options {
    bool AutoScan = true;
    std::int32_t ScanFirst = kDefaultScanFirst;
    QString DigitsMask = DigitsMaskFor(kDefaultDigits);
    // Files measured side by side; 0 means one per processor core.
    std::int32_t ParallelAnalyses = 0;
    // The tempi a measurement may answer with, in whole BPM; 0 and 0 for the estimator's
    // own range (50 to 220). A user who knows their music lies within one octave (70 to
    // 140, say) gets the beat they tap there instead of its half or double.
    std::int32_t MinBpm = 0;
    std::int32_t MaxBpm = 0;
    // A job never waits for a message box: a file it cannot load or save is listed in
    // the "Problems" list with the reason, and the job goes on.
    bool ListProblems = false;
    // A folder's rows are its MP3 files and those of every folder below it.
    bool IncludeSubfolders = false;
    // Rows whose tag holds a BPM already are listed unchecked and not measured, so a
    // second visit costs only the new files.
    bool OnlyMissingBpm = false;
    // A save whose tag fits the old one's space keeps the file's length and writes only
    // the tag's changed bytes. Off, every save rounds the file's length to 4 KiB, which
    // rewrites (moves) the audio of every file whose length was not rounded yet.
    bool KeepFileLength = false;
    // A job over many folders (files dropped from several, or a folder listed with
    // IncludeSubfolders) saves each file as soon as it is measured, so a stop or a crash
    // loses only the files in hand.
    bool SaveEachMeasured = false;
};

// The widest BPM range a user may give: the estimator finds no beat reliably slower
// or faster than this.
inline constexpr std::int32_t kLowestRangeBpm = 30;
inline constexpr std::int32_t kHighestRangeBpm = 300;

// True for a range a user may choose: kLowestRangeBpm <= min < max <= kHighestRangeBpm.
// (0, 0), the estimator's own range, is not one.
constexpr bool IsBpmRange(std::int32_t minBpm, std::int32_t maxBpm) {
    return minBpm >= kLowestRangeBpm && maxBpm <= kHighestRangeBpm && minBpm < maxBpm;
}

// The most files measured side by side that a user may ask for.
inline constexpr std::int32_t kMaxParallelAnalyses = 64;
// The number of files measured side by side for `setting` (0 = one per core).
int AnalysesFor(std::int32_t setting);

} // namespace cadmira
