#pragma once
// SIGINT (Ctrl+C) and SIGTERM (a desktop logout, kill) end the program the way Stop
// ends a job: the files in hand are finished, nothing is left half-written, and then
// the program ends with the status the signal gives. The first signal is written to a
// pipe that the program watches (the window through its event loop, cadmira-cli
// through QuitSignalWatcher); the handler then gives both signals back their default
// action, so a second one ends the program at once.

#include <functional>
#include <thread>

namespace cadmira::platform {

// Installs the handlers; later calls only return the same pipe. Returns the read end
// of the pipe, which becomes readable once a signal has come (-1 if it could not be
// made).
int InstallQuitSignalHandlers();

// The first signal caught, 0 while none has come.
int CaughtQuitSignal();

// Ends the process as the caught signal would have (its default action, raised
// again), after flushing stdout and stderr, so the parent sees the usual status.
// Returns at once when no signal was caught.
void RaiseCaughtQuitSignal();

// Installs the handlers and calls `onSignal(signal)` on a thread of its own when the
// first signal comes. Stops watching when destroyed.
class QuitSignalWatcher {
public:
    explicit QuitSignalWatcher(std::function<void(int signal)> onSignal);
    ~QuitSignalWatcher();
    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

private:
    int wake_[2] = {-1, -1}; // written to end the watching thread
    std::thread thread_;
};

} // namespace cadmira::platform
