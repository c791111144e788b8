#pragma once

#include "base/UniqueFd.h"
#include "platform/MountObserver.h"
#include "platform/ScheduledTask.h"

#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <string>

namespace hv {

class Scheduler;

/// Watches /proc/self/mountinfo: the kernel marks it with POLLPRI on every mount-table change. A burst of
/// changes (a desktop mounting several partitions) gives one mountsChanged() after `debounce` of quiet.
/// When the file cannot be opened nothing is ever signalled (logged once).
class ProcMountObserver final : public MountObserver {
    Q_OBJECT
public:
    /// `scheduler` must outlive the observer.
    explicit ProcMountObserver(Scheduler& scheduler, std::string mountInfo = "/proc/self/mountinfo",
                               std::chrono::milliseconds debounce = std::chrono::milliseconds(300));
    ~ProcMountObserver() override;

    [[nodiscard]] bool isWatching() const { return m_fd.valid(); }

private:
    void changed();

    Scheduler& m_scheduler;
    std::chrono::milliseconds m_debounce;
    UniqueFd m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    ScheduledTask m_pending;
};

} // namespace hv
