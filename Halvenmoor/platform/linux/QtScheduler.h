#pragma once

#include "platform/Scheduler.h"

#include <QObject>
#include <memory>

namespace hv {

/// A Scheduler on Qt's main event loop (precise timers).
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    [[nodiscard]] ScheduledTask schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;

private:
    // Context of every timer: destroying it drops the calls still pending.
    std::unique_ptr<QObject> m_context;
};

} // namespace hv
