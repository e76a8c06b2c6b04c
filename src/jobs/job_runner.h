#pragma once
// The jobs' steps, run on the worker: the folder scan and its rows, tempo
// measurement of a row, saving a row's BPM into its tag. Every list access goes
// through the UI hand-off; files, tags and audio are handled here on the worker.

#include "jobs/job_environment.h"

#include <QString>
#include <functional>

namespace cadmira::jobs {

// The job modes, as the worker reads them.
enum class JobMode : std::uint8_t { None = 0, ScanFolder = 1, DetectBpm = 2, SaveBpm = 3 };

// True for names whose extension (from the last ".", lower-cased) is ".mp3".
bool IsMp3Name(const QString& name);

inline constexpr char kFileNotLoadedMessage[] = "Selected file couldnt be loaded!";
QString SaveFailedMessage(const QString& path);

class JobRunner {
public:
    // `stopRequested` is the worker's stop flag, read between items.
    JobRunner(const JobEnvironment& env, std::function<bool()> stopRequested);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    void run(JobMode mode, const QString& folder);

    void scanFolder(const QString& folder);
    void addFileRow(const QString& path);
    void detectRow(int row);
    void saveRow(int row);

    // Measures `path` from `start` to `end` seconds; the result is lastBpm(). Both
    // channels stay open until the display rule or the next measurement.
    void measureTempo(const QString& path, float start, float end);
    float lastBpm() const { return lastBpm_; }
    // Writes lastBpm() into the row's "BPM" cell and releases the channels.
    void showMeasuredBpm(int row);

private:
    void forEachRow(void (JobRunner::*step)(int));
    void releaseChannels();

    const JobEnvironment& env_;
    std::function<bool()> stopRequested_;
    audio::Handle probeChannel_ = 0;
    bool probeIsModule_ = false;
    audio::Handle tempoChannel_ = 0;
    float lastBpm_ = 0.0f;
};

} // namespace cadmira::jobs
