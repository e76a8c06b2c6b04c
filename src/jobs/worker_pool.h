#pragma once
// The threads a job measures, reads and writes files on, and the loop that keeps the
// job's order: tasks are numbered, run side by side, and their results are handed
// back on the job's own thread strictly in number order. At most `window` tasks are
// out at once, so a slow file holds back only a bounded number of finished ones. A
// stop lets the tasks already at work finish and be delivered; tasks still waiting
// for a thread are dropped.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace cadmira::jobs {

class WorkerPool {
public:
    // Starts `threads` threads (at least one) named "<name> 1", "<name> 2", ...
    WorkerPool(int threads, const QString& name);
    // Runs the tasks already posted, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    [[nodiscard]] int size() const { return static_cast<int>(threads_.size()); }
    void post(std::function<void()> task);

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

// How one ordered run goes.
template <class Result> struct OrderedRun {
    int count = 0;
    int window = 1; // tasks out at once
    // Read before each task is handed out and again when a thread takes it up (so from
    // pool threads too): once true, no further task starts.
    std::function<bool()> stop;
    // On the job's thread, in order: the work of task i, run on a pool thread. An empty
    // function leaves task i out: it is neither run nor delivered.
    std::function<std::function<Result()>(int i)> prepare;
    // Optional, on the job's thread before tasks are handed out: sets `count` to the
    // number of tasks known by now (never fewer than before) and returns true while more
    // may still come. The run ends once it returns false and every task is delivered.
    std::function<bool(int& count)> grow;
    // Optional, on the pool thread that took task i up, before the stop is read: may
    // hold the task back (while the user answers a message box, say).
    std::function<void(int i)> beforeWork;
    // Optional: tasks with the same key never run at the same time (one file, one writer).
    std::function<QString(int i)> key;
    // On the job's thread, in order: the result of task i (nullopt when its work threw).
    std::function<void(int i, std::optional<Result> result)> deliver;
    // On the job's thread, about every `idlePeriod` while it waits for a result.
    std::function<void()> idle;
    std::chrono::milliseconds idlePeriod{50};
};

// Runs the tasks on the pool and delivers their results in order. Returns the number
// of tasks delivered: `count` less those left out, or fewer when `stop` cut the run
// short (every task that started is still delivered, in order; those that never
// started are not).
template <class Result> int RunInOrder(WorkerPool& pool, const OrderedRun<Result>& run) {
    std::mutex mutex;
    std::condition_variable finished;
    struct Done {
        bool started = false;
        std::optional<Result> result;
    };
    std::map<int, Done> ready;
    std::multiset<QString> busyKeys;
    std::map<int, QString> keyOfTask;
    int count = run.count;
    bool growing = static_cast<bool>(run.grow);
    int next = 0;
    int completed = 0;
    int taken = 0; // tasks taken off the ready list, delivered or dropped
    int delivered = 0;
    // The tasks hold on to these locals: whatever happens here, none may be left out.
    struct WaitForTasks {
        std::mutex& mutex;
        std::condition_variable& finished;
        const int& next;
        const int& completed;
        ~WaitForTasks() {
            std::unique_lock lock(mutex);
            finished.wait(lock, [this] { return completed == next; });
        }
    } waitForTasks{mutex, finished, next, completed};

    for (;;) {
        if (growing)
            growing = run.grow(count);
        while (next < count && next - taken < run.window && !(run.stop && run.stop())) {
            if (run.key) {
                QString key = run.key(next);
                const std::lock_guard lock(mutex);
                if (busyKeys.count(key) != 0)
                    break; // wait until the file's other task is done
                busyKeys.insert(key);
                keyOfTask[next] = std::move(key);
            }
            std::function<Result()> work = run.prepare(next);
            if (!work) {
                const std::lock_guard lock(mutex);
                ready.emplace(next, Done{});
                if (const auto it = keyOfTask.find(next); it != keyOfTask.end()) {
                    busyKeys.erase(busyKeys.find(it->second));
                    keyOfTask.erase(it);
                }
                ++next;
                ++completed;
                continue;
            }
            pool.post([&, i = next, work = std::move(work)] {
                Done done;
                if (run.beforeWork)
                    run.beforeWork(i);
                if (!(run.stop && run.stop())) {
                    done.started = true;
                    try {
                        done.result = work();
                    } catch (...) {
                        // The task broke off; it is delivered without a result.
                    }
                }
                const std::lock_guard lock(mutex);
                ready.emplace(i, std::move(done));
                if (const auto it = keyOfTask.find(i); it != keyOfTask.end()) {
                    busyKeys.erase(busyKeys.find(it->second));
                    keyOfTask.erase(it);
                }
                ++completed;
                finished.notify_all();
            });
            const std::lock_guard lock(mutex);
            ++next;
        }
        {
            const std::lock_guard lock(mutex);
            if (taken == next && !(growing && !(run.stop && run.stop())))
                return delivered; // all done, or stopped with nothing left out
        }
        if (taken == next) {
            // Nothing out yet, but more may come.
            if (run.idle)
                run.idle();
            std::this_thread::sleep_for(run.idlePeriod / 5);
            continue;
        }
        Done done;
        {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, run.idlePeriod, [&] { return ready.count(taken) != 0; })) {
                lock.unlock();
                if (run.idle)
                    run.idle();
                continue;
            }
            auto it = ready.find(taken);
            done = std::move(it->second);
            ready.erase(it);
        }
        const int index = taken++;
        if (done.started) {
            run.deliver(index, std::move(done.result));
            ++delivered;
        }
    }
}

} // namespace cadmira::jobs
