#pragma once
// Ctrl+C and SIGTERM at the command line: the running job stops after the files in
// hand, as the window's Stop does; what was done is printed, and the program then ends
// the way the signal would have ended it.

#include "platform/quit_signals.h"

#include <csignal>

namespace cadmira::jobs {
class JobController;
}

namespace cadmira::cli {

// While it lives, Ctrl+C or SIGTERM stops the controller's job (and any later one)
// after the files in hand; a second one ends the program at once.
class StopOnQuitSignal {
public:
    explicit StopOnQuitSignal(jobs::JobController& controller);

private:
    platform::QuitSignalWatcher watcher_;
};

// While it lives, a closed standard output (a reader that went away) makes writes
// fail instead of killing the program in the middle of its work; the command then
// stops as it does for Ctrl+C and calls endAsClosedPipe() once its files are done.
class IgnoreBrokenPipe {
public:
    IgnoreBrokenPipe();
    ~IgnoreBrokenPipe();
    IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
    IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

    // Ends the program as a write to the closed pipe would have (SIGPIPE).
    [[noreturn]] void endAsClosedPipe() const;

private:
    struct sigaction before_ {};
};

// After an interruption, once what was done is printed: says so on stderr and ends the
// program the way the signal would have, so the caller sees the usual status.
void EndIfInterrupted();

} // namespace cadmira::cli
