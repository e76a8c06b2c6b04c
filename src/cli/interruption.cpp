#include "cli/interruption.h"

#include "jobs/job_controller.h"

#include <iostream>

namespace cadmira::cli {

StopOnQuitSignal::StopOnQuitSignal(jobs::JobController& controller)
    : watcher_([&controller](int) { controller.cancelAll(); }) {}

void EndIfInterrupted() {
    if (platform::CaughtQuitSignal() == 0)
        return;
    std::cerr << "cadmira-cli: interrupted; the output covers the files done before it\n";
    platform::RaiseCaughtQuitSignal();
}

} // namespace cadmira::cli
