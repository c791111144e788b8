/*
 * Runs each delayed call as a single-shot precise Qt timer owned by one context object, returning
 * a ScheduledTask through which the call fires.
 */
#include "platform/linux/QtScheduler.h"

#include <QTimer>

namespace hv {

QtScheduler::QtScheduler() : m_context(std::make_unique<QObject>()) {}

QtScheduler::~QtScheduler() = default;

ScheduledTask QtScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
    ScheduledTask task = ScheduledTask::pending();
    QTimer::singleShot(delay, Qt::PreciseTimer, m_context.get(),
                       [task, fn = std::move(fn)]() mutable { task.fire(fn); });
    return task;
}

} // namespace hv
