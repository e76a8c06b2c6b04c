#pragma once
// Why a file failed, in words, for the rows' tool tips and the status bar.

#include "jobs/job_types.h"

#include <QString>

namespace cadmira::jobs {

// The reason behind an audio layer error code, e.g. "not MP3 audio or a module".
QString DescribeAudioError(int code);

// The tool tip of a row whose measurement failed, e.g. "Could not be loaded: not MP3
// audio or a module (audio error code 41)".
QString MeasureFailureText(const TempoOutcome& outcome);

} // namespace cadmira::jobs
