#pragma once
// Loading and saving the main window's placement and the user's options.
//
// Values of the key (see platform/settings_store.h for how types are kept):
//   "Top", "Left", "Width", "Height"  integers: the window's placement
//   "wsMaximized"                     integer 0/1: the window was closed maximized
//   "opAutoScan"                      integer: AutoScan, any nonzero value is on
//   "opScanFirst"                     integer: ScanFirst in seconds, used unchanged
//   "opDigits"                        text: DigitsMask; missing reads as empty text
//   "opParallelAnalyses"              integer: ParallelAnalyses (0 = one per core); a key
//                                     without it keeps the default and the other options
//   "opMinBpm", "opMaxBpm"            integers: the BPM range (0, 0 = the estimator's own);
//                                     missing, or not a range the user could choose,
//                                     reads as 0, 0 and costs none of the other options
//   "opListProblems"                  integer 0/1: ListProblems (jobs list failures, no boxes)
//   "opIncludeSubfolders"             integer 0/1: IncludeSubfolders
//   "opOnlyMissingBpm"                integer 0/1: OnlyMissingBpm; these three, missing or
//                                     of another type, keep their defaults and cost
//                                     none of the other options
//   "opKeepFileLength"                integer 0/1: KeepFileLength; missing reads as off
//   "opSaveEachMeasured"              integer 0/1: SaveEachMeasured; missing reads as off
//   "Path"                            text: full path of the running program, by which
//                                     the maker's programs find each other
//   "ListColumnWidths"                text: the file list's column widths in column order,
//                                     decimal numbers separated by spaces
//   "ListColumnOrder"                 text: the columns in the order they are shown, the
//                                     same way
//   "LastFolder"                      text: the folder whose files were listed last, opened
//                                     at the next start
// The list's columns are read on their own: a key without them (or with values that do
// not fit the list) keeps the design widths and order, and costs none of the options.
//
// "Left"/"Top" are the position of the window's frame and "Width"/"Height" its size as
// the toolkit gives it (QWidget::pos() and size()), so a saved placement comes back
// exactly. A maximized window is saved with its maximized bounds and comes back as a
// normal window of that size.

#include "platform/options.h"

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace cadmira::app {

// The defaults of every option, as platform/options.h defines them.
void SetDefaultOptions(Options& options);

// Reads the placement into `window` (each value applied as soon as it is read) and the
// options. A first start creates the key with the defaults and the window's current
// placement. When any value is missing or of the wrong type, or the key cannot be read,
// the options fall back to the defaults, the placement read so far stays and "Path" is
// not written.
void LoadSettings(QWidget& window, Options& options, const QString& executablePath);

// Writes the placement, the options and "Path", but only when the key exists: a key
// that was deleted while the program ran stays deleted. Returns false when the key
// existed and could not be written.
bool SaveSettings(const QWidget& window, const Options& options, const QString& executablePath);

struct ListColumnSettings {
    std::vector<int> widths;
    std::vector<int> order;
};

// The file list's columns as the last run left them; nullopt when the key holds none
// that can be read.
std::optional<ListColumnSettings> LoadListColumns();
// Writes them, but only when the key exists (as SaveSettings does).
bool SaveListColumns(const ListColumnSettings& columns);

// The folder whose files were listed last; empty when none was stored.
QString LoadLastFolder();
// Writes it, but only when the key exists; an empty folder leaves the stored one.
bool SaveLastFolder(const QString& folder);

} // namespace cadmira::app
