#include "jobs/worker_thread.h"

namespace cadmira::jobs {

T::T(std::function<void(const std::function<bool()>&)> job, std::function<void()> ended)
    : job_(std::move(job)), onEnded_(std::move(ended)) {
    // Qt gives the object name to the OS thread when it starts, for debuggers.
    setObjectName(QStringLiteral("MyThread"));
}

void T::resume() {
    started_ = true;
    start();
}

void T::run() {
    // A worker stopped before it started skips its job.
    if (!isInterruptionRequested()) {
        try {
            job_([this] { return isInterruptionRequested(); });
        } catch (...) {
            // An escaping failure ends the job quietly; rows done so far keep their
            // results.
        }
    }
    ended_.store(true);
    if (onEnded_)
        onEnded_();
}

} // namespace cadmira::jobs
