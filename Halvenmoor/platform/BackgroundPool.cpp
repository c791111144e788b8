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

BackgroundPool::BackgroundPool(int maxThreads, Priority priority) : m_priority(priority) {
    m_pool.setMaxThreadCount(std::max(1, maxThreads));
}

BackgroundPool::~BackgroundPool() {
    m_pool.waitForDone();
}

BackgroundPool& BackgroundPool::shared() {
    static BackgroundPool pool(QThread::idealThreadCount());
    return pool;
}

BackgroundPool& BackgroundPool::interactive() {
    static BackgroundPool pool(4, Priority::normal);
    return pool;
}

void BackgroundPool::run(std::function<void()> job) {
    if (m_priority == Priority::normal) {
        m_pool.start(std::move(job));
        return;
    }
    m_pool.start([job = std::move(job)] {
        thread_local bool lowered = false;
        if (!lowered) {
            lowerCurrentThreadPriority();
            lowered = true;
        }
        job();
    });
}

void BackgroundPool::waitForDone() {
    m_pool.waitForDone();
}

} // namespace hv
