#pragma once
// What detect --json and scan --json add to a file's object besides its tempo: how
// sure the measurement is, so scripts can pick out files whose octave may be wrong.

#include "jobs/job_types.h"

#include <nlohmann/json.hpp>

namespace cadmira::cli {

// Adds "confidence" (0..1) and "alternative" (the runner-up tempo in BPM) to `item`;
// null when the file was not measured (or its measurement failed), and "alternative"
// null too when there is no runner-up.
void AddTempoDetail(nlohmann::ordered_json& item, const jobs::TempoOutcome* outcome);

} // namespace cadmira::cli
