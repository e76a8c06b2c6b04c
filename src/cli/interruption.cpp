/*
 * Lets a run end early in an orderly way: a caught quit signal cancels the controller's jobs, and
 * SIGPIPE is ignored while an IgnoreBrokenPipe lives. The ending functions say so on stderr before
 * the signal is raised.
 */
#include "cli/interruption.h"

#include "jobs/job_controller.h"

#include <cstdlib>
#include <iostream>
#include <signal.h>

namespace cadmira::cli {

StopOnQuitSignal::StopOnQuitSignal(jobs::JobController& controller)
    : watcher_([&controller](int) { controller.cancelAll(); }) {}

IgnoreBrokenPipe::IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &before_);
}

IgnoreBrokenPipe::~IgnoreBrokenPipe() {
    ::sigaction(SIGPIPE, &before_, nullptr);
}

void IgnoreBrokenPipe::endAsClosedPipe() const {
    std::cerr << "cadmira-cli: the output was closed; stopped after the files in hand\n";
    std::cerr.flush();
    // The constructor set SIGPIPE to be ignored, so the default action has to come back before
    // raise can end the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGPIPE, &fallback, nullptr);
    ::raise(SIGPIPE);
    // Reached only if raise returns, for example with SIGPIPE blocked; 141 is 128 + 13, the
    // shell's status for SIGPIPE.
    std::_Exit(141);
}

void EndIfInterrupted() {
    if (platform::CaughtQuitSignal() == 0)
        return;
    std::cerr << "cadmira-cli: interrupted; the output covers the files done before it\n";
    platform::RaiseCaughtQuitSignal();
}

} // namespace cadmira::cli
