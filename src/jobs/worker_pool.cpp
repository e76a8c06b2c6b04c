/*
 * Runs posted tasks on a fixed set of threads that share one queue under `mutex_`. Each thread
 * loops in serve() and takes the oldest task.
 */
#include "jobs/worker_pool.h"

#include "platform/thread_naming.h"

#include <algorithm>

namespace cadmira::jobs {

WorkerPool::WorkerPool(int threads, const QString& name) {
    // With no threads at all, posted tasks would never run.
    const int count = std::max(1, threads);
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this, threadName = name + QStringLiteral(" %1").arg(i + 1)] {
            platform::NameCurrentThread(threadName);
            serve();
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::serve() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
            // The wait ends with an empty queue only when the pool is ending, so tasks still
            // queued are run first.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run without the lock, so other threads can post and take tasks meanwhile.
        task();
    }
}

} // namespace cadmira::jobs
