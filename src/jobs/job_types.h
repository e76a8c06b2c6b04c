#pragma once
// What jobs take and give back. A job starts from a copy of the rows it works on and
// sends typed outcomes to the UI thread, which alone turns them into cell texts; the
// same outcomes reach cadmira-cli unformatted.

#include "audio/measure_tempo.h"
#include "id3v2/result_codes.h"
#include "jobs/row_tag.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace cadmira::jobs {

// The job modes, as the worker reads them.
enum class JobMode : std::uint8_t { None = 0, ScanFolder = 1, DetectBpm = 2, SaveBpm = 3 };

// A row's identity for as long as the list holds it. Outcomes name rows by key, so an
// outcome never lands on another row, whatever happened to the indexes meanwhile.
using RowKey = std::uint64_t;

// What a row's "BPM" cell stands for.
enum class BpmState : std::uint8_t {
    None,     // never measured: the cell holds the text it was given (empty at first)
    Pending,  // the listing is to measure it and has not got there yet
    Measured, // `value` is the tempo the measurement gave (0 when it found none)
    Failed,   // the file could not be measured; the cell shows "0"
};

struct RowBpm {
    BpmState state = BpmState::None;
    float value = 0.0f;
    QString mask;  // the digits mask the value was shown with
    int error = 0; // the audio layer's code, when Failed
    // How sure the measurement is and its runner-up tempo (audio::BpmDetail), when
    // Measured; alternative 0 = none.
    float confidence = 0.0f;
    float alternative = 0.0f;

    // True for a measured tempo the estimator was unsure of: its octave (or its level
    // among half, double and thirds) may be another.
    [[nodiscard]] bool uncertain() const {
        return state == BpmState::Measured && value > 0.0f &&
               confidence < audio::kUncertainBelowConfidence;
    }
};

// A row as a job sees it: copied on the UI thread when the job starts.
struct RowSnapshot {
    RowKey key = 0;
    QString path;
    bool checked = false;
    RowBpm bpm;
    QString bpmText; // the "BPM" cell as shown
};

// One file of a folder listing, with its tag read on a worker.
struct ListedFile {
    QString path;
    RowTagFields tag;    // the load's result and the texts the row shows
    bool broken = false; // reading broke off: the row stops at its caption
};

// A row's measurement. It carries the audio layer's whole answer, not only the tempo.
using TempoOutcome = audio::TempoMeasurement;

enum class SaveStatus : std::uint8_t {
    Saved,
    Failed,                   // the tag library refused or could not write: `result` says why
    SkippedNotMeasuredYet,    // the listing had not measured the row: its tag is left alone
    SkippedMeasurementFailed, // a failed measurement is no tempo: its tag is left alone
};

struct SaveOutcome {
    SaveStatus status = SaveStatus::Saved;
    id3v2::TagResult result = id3v2::kResultOk; // the save's result (Saved, Failed)
    QByteArray text; // Saved: the TBPM text written (ISO-8859-1; empty: the frame removed)

    [[nodiscard]] bool skipped() const {
        return status == SaveStatus::SkippedNotMeasuredYet ||
               status == SaveStatus::SkippedMeasurementFailed;
    }
};

enum class JobPhase : std::uint8_t { Listing, Measuring, Saving };

struct JobProgress {
    JobMode mode = JobMode::None;
    JobPhase phase = JobPhase::Listing;
    int done = 0;  // files of this phase whose outcome is shown
    int total = 0; // files of this phase
    QString currentFile;
    int failed = 0;            // files of the whole job that failed so far
    double phaseSeconds = 0.0; // time spent in this phase so far
};

struct JobSummary {
    JobMode mode = JobMode::None;
    int done = 0;  // files with an outcome, in the job's last phase
    int total = 0; // files of the job's last phase
    int failed = 0;
    int skipped = 0;
    bool stopped = false; // ended by a stop before every file was done
};

} // namespace cadmira::jobs
