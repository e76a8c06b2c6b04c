#pragma once
// How long a job still has to run, from how fast its current phase has gone so far.

#include "jobs/job_types.h"

#include <QString>
#include <optional>

namespace cadmira::jobs {

// Seconds left in the phase at its average pace so far; nullopt until a few files are
// done and a moment has passed, when any guess would jump about.
std::optional<double> SecondsLeft(const JobProgress& progress);

// "12 s left", "4 min left", "1 h 5 min left" (rounded up).
QString TimeLeftText(double seconds);

} // namespace cadmira::jobs
