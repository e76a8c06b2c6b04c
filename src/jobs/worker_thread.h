#pragma once
// The worker: one thread that runs one job and ends. Its stop flag is the
// thread's interruption request, read by the job between items. The owner
// releases it; it never deletes itself.

#include <QThread>
#include <atomic>
#include <functional>

namespace cadmira::jobs {

class T : public QThread {
    Q_OBJECT
public:
    // `job` runs on the thread and is given the stop flag to poll; `ended` is
    // called on the thread when the job is over, whichever way it ended.
    T(std::function<void(const std::function<bool()>& stopRequested)> job,
      std::function<void()> ended);

    bool started() const { return started_; }
    // True once the job is over (also when it never ran).
    bool ended() const { return ended_.load(); }
    // Starts the thread, unless the stop flag was set while it was suspended.
    void resume();

protected:
    void run() override;

private:
    std::function<void(const std::function<bool()>&)> job_;
    std::function<void()> onEnded_;
    bool started_ = false;
    std::atomic<bool> ended_{false};
};

} // namespace cadmira::jobs
