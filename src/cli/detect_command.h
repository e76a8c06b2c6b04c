#pragma once
// cadmira-cli detect and the pieces the scan command shares with it: both run
// the window's jobs code on the main thread with an in-memory list.

#include "platform/options.h"
#include "platform/quit_signals.h"

#include <CLI/CLI.hpp>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace cadmira::audio {
class AudioLibrary;
}
namespace cadmira::jobs {
class FileListModel;
class JobController;
} // namespace cadmira::jobs

namespace cadmira::cli {

// Registers `detect` on `app`; when it runs, its exit status goes to `exitCode`
// (0 all good, 1 a file failed).
void AddDetectCommand(CLI::App& app, int& exitCode);

// A command-line argument as a path for the jobs (bytes kept as they are).
QString PathFromArgument(const std::string& argument);
// A path as text for the terminal and for JSON: UTF-8, with each byte of the
// name that is not part of valid UTF-8 written as \xNN (so two names that differ
// only there never print the same).
std::string PathForOutput(const QString& path);
// Puts a path into a record for JSON: the text PathForOutput gives under key and,
// when the name is not valid UTF-8, its exact bytes in base64 under key + "_bytes".
void PutPath(nlohmann::ordered_json& record, const std::string& key, const QString& path);

// The error line for a file the audio layer could not open: the path, the reason
// in words and the layer's error code.
std::string AudioLoadError(const QString& path, int errorCode);

// Makes sure a Qt core application exists for the jobs' worker hand-off.
void EnsureCoreApplication();

// The audio layer the commands measure with, opened for decoding only.
audio::AudioLibrary& CommandAudio();

// How detect and scan measure: --scan-first, --digits, --jobs (0, the default, for
// one per core) and --range.
struct MeasuringArguments {
    int scanFirst = kDefaultScanFirst;
    int digits = kDefaultDigits;
    int jobs = 0;
    std::string range;
};
void AddMeasuringOptions(CLI::App& command, MeasuringArguments& arguments);
// Puts them into the options the jobs read.
void ApplyMeasuringArguments(const MeasuringArguments& arguments, Options& options);

// While it lives, Ctrl+C or SIGTERM stops the controller's job (and any later one)
// after the files in hand, as the window's Stop does; a second one ends the program
// at once.
class StopOnQuitSignal {
public:
    explicit StopOnQuitSignal(jobs::JobController& controller);

private:
    platform::QuitSignalWatcher watcher_;
};

// --only-missing: unchecks the listed rows whose tag holds a TBPM already, so the jobs
// that follow measure and save only the others.
void UncheckRowsWithTagBpm(jobs::FileListModel& list);

// After an interruption, once what was done is printed: says so on stderr and ends the
// program the way the signal would have, so the caller sees the usual status.
void EndIfInterrupted();

} // namespace cadmira::cli
