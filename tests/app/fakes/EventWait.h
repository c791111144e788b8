#pragma once

#include "platform/BackgroundPool.h"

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

/// Waits until every job queued on the app's two process-wide pools has ended, e.g. before the folders that
/// saves write into go.
inline void waitForSharedPools() {
    // Twice: a source's saves go on from one pool to the other when the app quits (its saves are waited for,
    // at normal priority), and a job queues the next before it ends.
    for (int round = 0; round < 2; ++round) {
        hv::BackgroundPool::interactive().waitForDone();
        hv::BackgroundPool::shared().waitForDone();
    }
}

} // namespace hvtest
