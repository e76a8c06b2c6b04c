/*
 * Turns the first SIGINT or SIGTERM into a byte in a pipe, so that ordinary code, not the handler,
 * does the work of winding down. The handler stores the signal in gCaught before it writes, so
 * code woken by the pipe can already read which one came. A QuitSignalWatcher polls that pipe
 * beside one of its own, whose closing ends its thread.
 */
#include "platform/quit_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace cadmira::platform {

namespace {

volatile std::sig_atomic_t gCaught = 0;
int gPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signal) {
    // The write may change errno, which the interrupted code could be about to test.
    const int savedErrno = errno;
    if (gCaught == 0)
        gCaught = signal;
    // The next one ends the program at once.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

int InstallQuitSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Non-blocking serves both ends: the handler cannot hang on a full pipe, and a loop that
        // drains the pipe stops once it is empty.
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            gPipe[0] = gPipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes resume by themselves; poll does not, so the watcher handles
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
    return gPipe[0];
}

int CaughtQuitSignal() {
    return gCaught;
}

void RaiseCaughtQuitSignal() {
    const int signal = gCaught;
    if (signal == 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    // While blocked in this thread, the raised signal would only stay pending and the process
    // would run on.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    std::raise(signal);
}

QuitSignalWatcher::QuitSignalWatcher(std::function<void(int)> onSignal) {
    const int signalPipe = InstallQuitSignalHandlers();
    if (signalPipe < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    thread_ = std::thread([this, signalPipe, onSignal = std::move(onSignal)] {
        pollfd fds[2] = {{signalPipe, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested first: when destruction and a signal coincide, the callback is not run.
            if ((fds[1].revents & (POLLIN | POLLHUP)) != 0)
                return;
            if ((fds[0].revents & POLLIN) != 0) {
                char byte = 0;
                while (::read(signalPipe, &byte, 1) > 0) {
                }
                if (onSignal)
                    onSignal(CaughtQuitSignal());
                return; // later signals take their default action
            }
        }
    });
}

QuitSignalWatcher::~QuitSignalWatcher() {
    if (wake_[1] >= 0)
        ::close(wake_[1]); // the watching thread sees the hang-up
    // The read end is closed only after the join, because the thread still polls it until then.
    if (thread_.joinable())
        thread_.join();
    if (wake_[0] >= 0)
        ::close(wake_[0]);
}

} // namespace cadmira::platform
