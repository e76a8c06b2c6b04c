/*
 * Carries the window's placement, the options, the file list's columns and the last folder between
 * the program and a SettingsStore. Every public function except SetDefaultOptions opens a store of
 * its own, so the functions share only the value names below. WriteAll and ReadAll are the two
 * halves of the main record and must agree on names and types. LoadSettings has to run first: it
 * alone writes when no key exists yet, while the Save functions leave a missing key alone.
 */
#include "app/settings.h"

#include "platform/settings_store.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace cadmira::app {

namespace {

using platform::SettingsStore;

// These names are the stored format, so renaming one loses what users have saved. For "Top",
// "Left", "Width", "Height", "opAutoScan" and "opScanFirst" the cost is higher: ReadAll fails
// without them, and all the options go back to their defaults.
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kMaximized = QStringLiteral("wsMaximized");
const QString kAutoScan = QStringLiteral("opAutoScan");
const QString kScanFirst = QStringLiteral("opScanFirst");
const QString kDigits = QStringLiteral("opDigits");
const QString kPath = QStringLiteral("Path");
const QString kParallel = QStringLiteral("opParallelAnalyses");
const QString kMinBpm = QStringLiteral("opMinBpm");
const QString kMaxBpm = QStringLiteral("opMaxBpm");
const QString kListProblems = QStringLiteral("opListProblems");
const QString kIncludeSubfolders = QStringLiteral("opIncludeSubfolders");
const QString kOnlyMissingBpm = QStringLiteral("opOnlyMissingBpm");
const QString kKeepFileLength = QStringLiteral("opKeepFileLength");
const QString kSaveEachMeasured = QStringLiteral("opSaveEachMeasured");
const QString kListWidths = QStringLiteral("ListColumnWidths");
const QString kListOrder = QStringLiteral("ListColumnOrder");
const QString kLastFolder = QStringLiteral("LastFolder");

// Widths 120, 60 and 45 become "120 60 45", the form ReadNumbers splits again; an empty vector
// gives empty text.
QString NumbersText(const std::vector<int>& numbers) {
    QStringList parts;
    for (const int number : numbers)
        parts.push_back(QString::number(number));
    return parts.join(QLatin1Char(' '));
}

// One bad part spoils the whole text: "120 x 45" gives nullopt and not 120 and 45, since dropping
// a part would shift the later numbers to the wrong columns. Repeated spaces are skipped. Neither
// the count nor the range of the numbers is checked here.
std::optional<std::vector<int>> ReadNumbers(const SettingsStore& store, const QString& name) {
    const std::optional<QString> text = store.ReadText(name);
    if (!text)
        return std::nullopt;
    std::vector<int> numbers;
    for (const QString& part : text->split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok)
            return std::nullopt;
        numbers.push_back(number);
    }
    return numbers;
}

bool WriteAll(SettingsStore& store, const QWidget& window, const Options& options,
              const QString& executablePath) {
    const QPoint position = window.pos();
    const QSize size = window.size();
    store.WriteInteger(kTop, position.y());
    store.WriteInteger(kLeft, position.x());
    store.WriteInteger(kWidth, size.width());
    store.WriteInteger(kHeight, size.height());
    // ReadAll does not read this value back; a load restores a normal window whatever it holds.
    store.WriteInteger(kMaximized, window.isMaximized() ? 1 : 0);
    store.WriteInteger(kAutoScan, options.AutoScan ? 1 : 0);
    store.WriteInteger(kScanFirst, options.ScanFirst);
    store.WriteText(kDigits, options.DigitsMask);
    store.WriteInteger(kParallel, options.ParallelAnalyses);
    store.WriteInteger(kMinBpm, options.MinBpm);
    store.WriteInteger(kMaxBpm, options.MaxBpm);
    store.WriteInteger(kListProblems, options.ListProblems ? 1 : 0);
    store.WriteInteger(kIncludeSubfolders, options.IncludeSubfolders ? 1 : 0);
    store.WriteInteger(kOnlyMissingBpm, options.OnlyMissingBpm ? 1 : 0);
    store.WriteInteger(kKeepFileLength, options.KeepFileLength ? 1 : 0);
    store.WriteInteger(kSaveEachMeasured, options.SaveEachMeasured ? 1 : 0);
    store.WriteText(kPath, executablePath);
    // The writes above are not checked one by one; the caller learns only the result of this Sync.
    return store.Sync();
}

// The guarded block of a load: false at the first value that cannot be read.
bool ReadAll(SettingsStore& store, QWidget& window, Options& options,
             const QString& executablePath) {
    // Tested before the window is touched, so an unreadable key leaves the placement as it was.
    if (!store.Healthy())
        return false;
    // The moves and resizes below are meant for a normal window, so these two states are cleared
    // first; other state flags stay.
    window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));

    const std::optional<std::int32_t> top = store.ReadInteger(kTop);
    if (!top)
        return false;
    // One coordinate at a time, the other taken from the window. With the window at 314, 221 and a
    // stored "Top" of 50, it moves to 314, 50 and stays there even if "Left" then turns out to be
    // missing.
    window.move(window.x(), *top);
    const std::optional<std::int32_t> left = store.ReadInteger(kLeft);
    if (!left)
        return false;
    window.move(*left, window.y());
    const std::optional<std::int32_t> width = store.ReadInteger(kWidth);
    if (!width)
        return false;
    window.resize(*width, window.height());
    const std::optional<std::int32_t> height = store.ReadInteger(kHeight);
    if (!height)
        return false;
    window.resize(window.width(), *height);

    const std::optional<std::int32_t> autoScan = store.ReadInteger(kAutoScan);
    if (!autoScan)
        return false;
    const std::optional<std::int32_t> scanFirst = store.ReadInteger(kScanFirst);
    if (!scanFirst)
        return false;
    QString digits;
    // Tells a missing value, which means an empty mask, from one that is there but cannot be read
    // as text, which fails the load.
    if (store.HasValue(kDigits)) {
        const std::optional<QString> text = store.ReadText(kDigits);
        if (!text)
            return false;
        digits = *text;
    }
    // The options are first changed here, after the last required value has been read.
    options.AutoScan = *autoScan != 0;
    options.ScanFirst = *scanFirst;
    options.DigitsMask = digits;
    // Added later than the others: a key without it (or with a value of another type)
    // keeps the default, and costs none of the other options.
    options.ParallelAnalyses = std::max(0, store.ReadInteger(kParallel).value_or(0));
    // The same for the BPM range; a pair that is not a range the dialog could have
    // stored means the estimator's own range.
    const std::int32_t minBpm = store.ReadInteger(kMinBpm).value_or(0);
    const std::int32_t maxBpm = store.ReadInteger(kMaxBpm).value_or(0);
    // The two limits are judged as a pair, so a refused pair never leaves one limit behind.
    const bool range = IsBpmRange(minBpm, maxBpm);
    options.MinBpm = range ? minBpm : 0;
    options.MaxBpm = range ? maxBpm : 0;
    // The same for the switches of whole-library jobs.
    const Options defaults;
    // Tests whether a value was read, not what it is: a stored 0 turns a switch off even if its
    // default is on, and any other number, such as 2, turns it on.
    const auto readSwitch = [&](const QString& name, bool fallback) {
        const std::optional<std::int32_t> value = store.ReadInteger(name);
        return value ? *value != 0 : fallback;
    };
    options.ListProblems = readSwitch(kListProblems, defaults.ListProblems);
    options.IncludeSubfolders = readSwitch(kIncludeSubfolders, defaults.IncludeSubfolders);
    options.OnlyMissingBpm = readSwitch(kOnlyMissingBpm, defaults.OnlyMissingBpm);
    options.KeepFileLength = readSwitch(kKeepFileLength, defaults.KeepFileLength);
    options.SaveEachMeasured = readSwitch(kSaveEachMeasured, defaults.SaveEachMeasured);

    store.WriteText(kPath, executablePath);
    // A failed Sync counts as a failed load, and LoadSettings then replaces the options just read.
    return store.Sync();
}

} // namespace

void SetDefaultOptions(Options& options) {
    // Assigns the whole struct, so an option added to Options later is reset too.
    options = Options{};
}

void LoadSettings(QWidget& window, Options& options, const QString& executablePath) {
    SettingsStore store;
    if (!store.KeyExists()) {
        // First start: the key is created by writing its first values.
        SetDefaultOptions(options);
        // The result is dropped: if the key cannot be written, the program still starts with the
        // defaults.
        WriteAll(store, window, options, executablePath);
        return;
    }
    if (!ReadAll(store, window, options, executablePath))
        SetDefaultOptions(options);
}

// Widths and order are returned together or not at all. Whether they fit the list's columns is for
// the caller to check.
std::optional<ListColumnSettings> LoadListColumns() {
    const SettingsStore store;
    if (!store.Healthy())
        return std::nullopt;
    auto widths = ReadNumbers(store, kListWidths);
    auto order = ReadNumbers(store, kListOrder);
    if (!widths || !order)
        return std::nullopt;
    return ListColumnSettings{std::move(*widths), std::move(*order)};
}

bool SaveListColumns(const ListColumnSettings& columns) {
    SettingsStore store;
    // True here means there was nothing to do, not that the columns were stored.
    if (!store.KeyExists())
        return true;
    store.WriteText(kListWidths, NumbersText(columns.widths));
    store.WriteText(kListOrder, NumbersText(columns.order));
    return store.Sync();
}

QString LoadLastFolder() {
    const SettingsStore store;
    if (!store.Healthy())
        return {};
    // Missing and unreadable text both end as an empty string.
    return store.ReadText(kLastFolder).value_or(QString());
}

bool SaveLastFolder(const QString& folder) {
    SettingsStore store;
    if (!store.KeyExists() || folder.isEmpty())
        return true;
    store.WriteText(kLastFolder, folder);
    return store.Sync();
}

bool SaveSettings(const QWidget& window, const Options& options, const QString& executablePath) {
    SettingsStore store;
    if (!store.KeyExists())
        return true;
    return WriteAll(store, window, options, executablePath);
}

} // namespace cadmira::app
