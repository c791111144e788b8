#include "chart/SerialPaint.h"

#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <memory>
#include <mutex>

void paintSerially(const std::function<void()>& paint) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->maxThreadCount() < 1 || pool->contains(QThread::currentThread())) {
        paint();
        return;
    }
    // The hand-off goes through a standard mutex (not only Qt's queue), so ThreadSanitizer sees that the
    // caller's writes come before the painting and the painting before the caller goes on.
    struct Handoff {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto handoff = std::make_shared<Handoff>();
    { std::lock_guard lock(handoff->mutex); }
    pool->start([handoff, &paint] {
        { std::lock_guard lock(handoff->mutex); }
        paint();
        {
            std::lock_guard lock(handoff->mutex);
            handoff->done = true;
        }
        handoff->finished.notify_one();
    });
    std::unique_lock lock(handoff->mutex);
    handoff->finished.wait(lock, [&] { return handoff->done; });
}
