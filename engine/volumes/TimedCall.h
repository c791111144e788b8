#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace hv {

/// A query that may never return (statvfs or statx on a dead network mount), run on a thread of its own so
/// that the caller waits only as long as it chooses.
///
/// Threads are bounded: while a call for a key is still running, a new call with the same key does not
/// start (its result is nothing), and at most `maxRunning` calls run at once. A call whose caller gave up
/// keeps its thread until the system call returns, then drops its result.
template <class R>
class TimedCall {
public:
    /// Starts `fn` unless a call with the same key is still running or too many are.
    TimedCall(std::string key, std::function<R()> fn);
    TimedCall(const TimedCall&) = delete;
    TimedCall& operator=(const TimedCall&) = delete;

    /// The result when it arrives before `deadline`; nothing when it did not (or the call never started).
    [[nodiscard]] std::optional<R> get(std::chrono::steady_clock::time_point deadline);

private:
    struct Slot {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<R> result;
        bool done = false;
    };
    std::shared_ptr<Slot> m_slot;
};

namespace TimedCallRegistry {
inline constexpr int maxRunning = 16;
/// Claims `key`; false when it is taken or the limit is reached.
bool claim(const std::string& key);
void release(const std::string& key);
} // namespace TimedCallRegistry

template <class R>
TimedCall<R>::TimedCall(std::string key, std::function<R()> fn) {
    if (!TimedCallRegistry::claim(key)) return;
    auto slot = std::make_shared<Slot>();
    try {
        std::thread([slot, key, fn = std::move(fn)]() mutable {
            std::optional<R> result;
            try {
                result = fn();
            } catch (...) {
            }
            TimedCallRegistry::release(key);
            std::lock_guard lock(slot->mutex);
            slot->result = std::move(result);
            slot->done = true;
            slot->arrived.notify_all();
        }).detach();
    } catch (...) {
        TimedCallRegistry::release(key);
        return;
    }
    m_slot = std::move(slot);
}

template <class R>
std::optional<R> TimedCall<R>::get(std::chrono::steady_clock::time_point deadline) {
    if (!m_slot) return std::nullopt;
    std::unique_lock lock(m_slot->mutex);
    if (!m_slot->arrived.wait_until(lock, deadline, [&] { return m_slot->done; })) return std::nullopt;
    return std::move(m_slot->result);
}

} // namespace hv
