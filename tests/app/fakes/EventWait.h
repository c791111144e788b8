#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace hvtest {

/// Runs the main event loop until `done()` holds; false when it still does not after `limitMs` (a generous
/// bound for work on other threads or in the kernel, never a delay the test relies on).
template <class Predicate>
[[nodiscard]] bool processEventsUntil(Predicate done, int limitMs = 20'000) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace hvtest
