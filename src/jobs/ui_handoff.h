#pragma once
// Carries a worker's requests (list accesses, message boxes) over to the UI thread
// and makes the worker wait until each one is done.
//
// Requests are queued here and served by the UI thread: from its event loop
// (a posted call), or directly while it waits for the worker to end
// (`serveUntil`), so a worker that calls back while it is being stopped is served
// instead of deadlocking. A plain QThread::wait() would not serve them.

#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace cadmira::jobs {

class UiHandoff : public QObject {
    Q_OBJECT
public:
    // Lives on, and serves, the thread that creates it.
    explicit UiHandoff(QObject* parent = nullptr);

    // Worker side: runs `request` on the UI thread and returns once it has run. An
    // exception thrown by the request is rethrown here. Called on the UI thread
    // itself, it just runs the request.
    void call(const std::function<void()>& request);

    // UI side: runs every queued request.
    void serve();
    // UI side: serves requests until `done()` is true. `done` is checked under the
    // hand-off's lock; whoever makes it true calls `wake()`.
    void serveUntil(const std::function<bool()>& done);
    void wake();

    // True while the UI thread is inside a request (e.g. a job's message box is
    // open): the worker is then waiting for that very request.
    bool servingRequest() const { return servingDepth_ > 0; }

private:
    struct Request {
        const std::function<void()>* run = nullptr;
        std::exception_ptr failure;
        bool done = false;
    };
    void runOne(Request& request);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request*> queue_;
    int servingDepth_ = 0; // UI thread only
};

} // namespace cadmira::jobs
