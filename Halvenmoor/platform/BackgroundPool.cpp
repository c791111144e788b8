#include "platform/BackgroundPool.h"

#include <QRunnable>
#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr int ioprioWhoProcess = 1; // IOPRIO_WHO_PROCESS: a thread id
constexpr int ioprioClassBestEffort = 2;
constexpr int ioprioClassShift = 13;

} // namespace

void lowerCurrentThreadPriority() {
    const auto tid = pid_t(::syscall(SYS_gettid));
    // On Linux both take a thread id and apply to that thread only.
    (void)::setpriority(PRIO_PROCESS, id_t(tid), 10);
    (void)::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, (ioprioClassBestEffort << ioprioClassShift) | 7);
}

BackgroundPool::BackgroundPool(int maxThreads) {
    m_pool.setMaxThreadCount(std::max(1, maxThreads));
}

BackgroundPool::~BackgroundPool() {
    waitForDone();
}

BackgroundPool& BackgroundPool::shared() {
    static BackgroundPool pool(QThread::idealThreadCount());
    return pool;
}

void BackgroundPool::run(std::function<void()> job) {
    // The job crosses threads through our mutex, not through Qt's (futexes in an uninstrumented library that
    // ThreadSanitizer cannot see); the task handed to Qt carries nothing but `this`.
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(job));
    }
    m_pool.start([this] {
        thread_local bool lowered = false;
        if (!lowered) {
            lowerCurrentThreadPriority();
            lowered = true;
        }
        std::function<void()> next;
        {
            std::lock_guard lock(m_queueMutex);
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        next();
        next = nullptr;
        // Ordered before waitForDone()'s return for ThreadSanitizer too: everything the job did is seen.
        std::lock_guard lock(m_queueMutex);
    });
}

void BackgroundPool::waitForDone() {
    m_pool.waitForDone();
    std::lock_guard lock(m_queueMutex); // see run()
}

} // namespace hv
