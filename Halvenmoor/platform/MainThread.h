#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>

namespace hv {

namespace detail {
// Queues `fn` for the main thread; calls run in the order they were queued. Hand-offs go through a mutex
// and an eventfd, so thread sanitizers see them (Qt's own event queue is invisible to them).
void enqueueOnMain(std::function<void()> fn);
// Runs with the application object's construction, on the main thread.
void startMainQueue();
} // namespace detail

/// Whether the caller runs on the thread of the application object.
[[nodiscard]] inline bool isMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

/// Runs `fn` later on the main thread, from its event loop; never inline, also not when called from the
/// main thread. Calls run in the order they were posted. Any thread. Dropped when there is no application
/// object (before it is made or after it is gone).
template <class F>
void postToMain(F&& fn) {
    // Shared, so that move-only callables fit in std::function.
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    detail::enqueueOnMain([shared = std::move(shared)] { (*shared)(); });
}

/// Runs `fn(target)` on the main thread unless the QObject has been destroyed by then. The pointer is
/// only dereferenced on the main thread.
template <class T, class F>
void postToMain(QPointer<T> target, F&& fn) {
    postToMain([target = std::move(target), fn = std::forward<F>(fn)]() mutable {
        if (T* t = target.data()) fn(*t);
    });
}

/// Runs `fn(target)` on the main thread unless the last owner let the object go by then. Holds the object
/// weakly while the call waits.
template <class T, class F>
void postToMain(std::weak_ptr<T> target, F&& fn) {
    postToMain([target = std::move(target), fn = std::forward<F>(fn)]() mutable {
        if (const std::shared_ptr<T> t = target.lock()) fn(*t);
    });
}

} // namespace hv
