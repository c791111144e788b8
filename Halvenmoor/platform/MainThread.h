#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>

namespace hv {

/// Whether the caller runs on the thread of the application object.
[[nodiscard]] inline bool isMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

namespace detail {
// Queues `fn` behind a mutex of ours and wakes the main thread. Qt's own queue is guarded by futexes in an
// uninstrumented library, which ThreadSanitizer cannot see: handed over through Qt alone, every function
// object would look like a race between the thread that made it and the main thread that runs it.
void postToMainQueued(std::function<void()> fn);
} // namespace detail

/// Runs `fn` on the main thread after the events already queued there; never inline, also not when
/// called from the main thread. Any thread. Dropped when the application object is gone.
template <class F>
void postToMain(F&& fn) {
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    detail::postToMainQueued([shared] { (*shared)(); });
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
