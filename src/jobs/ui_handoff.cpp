/*
 * Runs callers' requests on this object's thread: call queues a request and blocks until serve,
 * reached through the event loop or serveUntil, has run it, and exceptions travel back to the
 * caller.
 */
#include "jobs/ui_handoff.h"

#include <QThread>

namespace cadmira::jobs {

UiHandoff::UiHandoff(QObject* parent) : QObject(parent) {}

void UiHandoff::call(const std::function<void()>& request) {
    if (QThread::currentThread() == thread()) {
        request();
        return;
    }
    // Lives on the caller's stack; the wait below keeps it valid while queued.
    Request pending;
    pending.run = &request;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&pending);
    }
    changed_.notify_all();
    QMetaObject::invokeMethod(this, &UiHandoff::serve, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending.done; });
    if (pending.failure)
        std::rethrow_exception(pending.failure);
}

void UiHandoff::runOne(Request& request) {
    ++servingDepth_;
    try {
        (*request.run)();
    } catch (...) {
        request.failure = std::current_exception();
    }
    --servingDepth_;
    {
        std::lock_guard lock(mutex_);
        request.done = true;
    }
    changed_.notify_all();
}

void UiHandoff::serve() {
    for (;;) {
        Request* next = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            next = queue_.front();
            queue_.pop_front();
        }
        runOne(*next);
    }
}

void UiHandoff::serveUntil(const std::function<bool()>& done) {
    for (;;) {
        serve();
        std::unique_lock lock(mutex_);
        // done runs with mutex_ held, so it must not call wake.
        changed_.wait(lock, [&] { return done() || !queue_.empty(); });
        if (queue_.empty())
            return;
    }
}

// Change what done reads first; passing through the mutex then keeps the notification from falling
// between a waiter's test and its sleep.
void UiHandoff::wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

} // namespace cadmira::jobs
