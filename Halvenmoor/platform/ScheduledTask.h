#pragma once

#include <functional>
#include <memory>

namespace hv {

/// The handle of one delayed main-thread call made through a Scheduler. Copies share the call. Dropping a
/// handle does not cancel the call; cancel() does. Main thread only.
class ScheduledTask {
public:
    /// No call: not pending, cancel() does nothing.
    ScheduledTask() = default;

    /// A new pending call; for Scheduler implementations.
    [[nodiscard]] static ScheduledTask pending();

    /// Keeps the call from running; no effect once it has run.
    void cancel();
    /// True until the call has run or was cancelled.
    [[nodiscard]] bool isPending() const;

    /// For Scheduler implementations, when the delay is over: runs `fn` unless cancelled, at most once.
    void fire(const std::function<void()>& fn);

private:
    struct State {
        bool cancelled = false;
        bool fired = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace hv
