/*
 * Carries callables from any thread to the main thread. enqueueOnMain appends to a mutex-guarded
 * deque and bumps an eventfd, and a notifier on the main thread then runs drain. Posts are
 * accepted only between startMainQueue, which runs as the application object is made, and the
 * destruction of the notifier with that object. Outside that window every post is dropped.
 */
#include "platform/MainThread.h"

#include "base/UniqueFd.h"

#include <QSocketNotifier>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hv::detail {

namespace {

struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // Made on the main thread with the application object, and destroyed with it.
    QPointer<QSocketNotifier> notifier;
    bool ready = false;
};

MainQueue& queue() {
    static MainQueue* q = new MainQueue; // never destroyed: workers may still post at exit
    return *q;
}

void drain() {
    MainQueue& q = queue();
    uint64_t count = 0;
    (void)!::read(q.wake.get(), &count, sizeof count);
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(q.mutex);
            if (q.calls.empty() || !q.ready) return;
            fn = std::move(q.calls.front());
            q.calls.pop_front();
        }
        // Runs outside the lock, so a call may post further calls; they join the deque and this
        // same loop runs them.
        fn();
    }
}

} // namespace

void startMainQueue() {
    MainQueue& q = queue();
    // Without an eventfd the queue never becomes ready, and every post is dropped.
    if (!q.wake) return;
    auto* notifier = new QSocketNotifier(q.wake.get(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { drain(); });
    QObject::connect(notifier, &QObject::destroyed, [] {
        // Declared before the lock, so the dropped callables are destroyed only after the mutex
        // has been released.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(queue().mutex);
        queue().ready = false;
        dropped.swap(queue().calls);
    });
    std::lock_guard lock(q.mutex);
    q.notifier = notifier;
    q.ready = true;
}

void enqueueOnMain(std::function<void()> fn) {
    MainQueue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (!q.ready) return;
        q.calls.push_back(std::move(fn));
    }
    const uint64_t one = 1;
    (void)!::write(q.wake.get(), &one, sizeof one);
}

} // namespace hv::detail

namespace {
void startHvMainQueue() {
    hv::detail::startMainQueue();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(startHvMainQueue)
