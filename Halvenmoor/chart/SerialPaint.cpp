#include "chart/SerialPaint.h"

#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

// The hand-off between the caller and the pool thread goes through standard locks (not only Qt's queue), so
// ThreadSanitizer sees that the caller's writes come before the painting and the painting before the caller
// goes on. The locks are globals: a mutex with a constant initializer is never written before its first
// lock, so no thread's first lock races with its construction. The task itself carries only a number.
std::mutex g_caller; // one painting at a time
std::mutex g_mutex;
std::condition_variable g_finished;
const std::function<void()>* g_paint = nullptr;
uint64_t g_started = 0;
uint64_t g_finishedCount = 0;

} // namespace

void paintSerially(const std::function<void()>& paint) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->maxThreadCount() < 1 || pool->contains(QThread::currentThread())) {
        paint();
        return;
    }
    std::lock_guard caller(g_caller);
    uint64_t ticket = 0;
    {
        std::lock_guard lock(g_mutex);
        g_paint = &paint;
        ticket = ++g_started;
    }
    pool->start([ticket] {
        const std::function<void()>* job = nullptr;
        {
            std::lock_guard lock(g_mutex);
            job = g_paint;
        }
        (*job)();
        std::lock_guard lock(g_mutex);
        g_finishedCount = ticket;
        g_finished.notify_all();
    });
    std::unique_lock lock(g_mutex);
    g_finished.wait(lock, [&] { return g_finishedCount == ticket; });
}
