#pragma once
// Holds back the tasks of an ordered run that come after a file the user is being asked
// about, so that no further file is started while a message box is open. Tasks before
// that file go on: the job delivers in order and waits for them before it can ask.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace cadmira::jobs {

class HoldGate {
public:
    // Tasks numbered above `task` wait until it is released.
    void holdAfter(int task) {
        const std::lock_guard lock(mutex_);
        holds_.insert(task);
    }
    void release(int task) {
        {
            const std::lock_guard lock(mutex_);
            holds_.erase(task);
        }
        changed_.notify_all();
    }
    // Waits while an earlier task holds `task` back, or until `stop()`.
    void wait(int task, const std::function<bool()>& stop) {
        std::unique_lock lock(mutex_);
        while (!holds_.empty() && *holds_.begin() < task) {
            if (stop && stop())
                return;
            changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> holds_;
};

} // namespace cadmira::jobs
