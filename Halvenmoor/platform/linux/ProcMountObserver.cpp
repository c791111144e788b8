/*
 * Watches the mount table file for POLLPRI marks and turns each burst into one mountsChanged().
 * Every mark drains the file and restarts a single ScheduledTask, so the signal comes only after
 * `debounce` with no further mark.
 */
#include "platform/linux/ProcMountObserver.h"

#include "platform/Log.h"
#include "platform/Scheduler.h"

#include <fcntl.h>
#include <unistd.h>

namespace hv {

namespace {

// The POLLPRI mark stays until the file is read again from the start.
void drain(int fd) {
    char buffer[16384];
    if (::lseek(fd, 0, SEEK_SET) < 0) return;
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

ProcMountObserver::ProcMountObserver(Scheduler& scheduler, std::string mountInfo,
                                     std::chrono::milliseconds debounce)
    : m_scheduler(scheduler), m_debounce(debounce) {
    m_fd.reset(::open(mountInfo.c_str(), O_RDONLY | O_CLOEXEC));
    if (!m_fd) {
        hvLog("volumes", "cannot watch " + mountInfo + ": mount changes are not followed");
        return;
    }
    // Drained before the notifier exists, so a mark already standing does not fire a change at
    // once.
    drain(m_fd.get());
    // QSocketNotifier's Exception type polls for POLLPRI.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ProcMountObserver::changed);
}

ProcMountObserver::~ProcMountObserver() {
    // Cancelled before the notifier goes, so a pending call capturing `this` cannot run after
    // destruction.
    m_pending.cancel();
    m_notifier.reset();
}

void ProcMountObserver::changed() {
    drain(m_fd.get());
    // Cancelling restarts the quiet period: marks at 0 and 200 ms with 300 ms debounce give one
    // signal near 500 ms.
    m_pending.cancel();
    m_pending = m_scheduler.schedule(m_debounce, [this] { emit mountsChanged(); });
}

} // namespace hv
