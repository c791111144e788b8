#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hv {

/// How many inotify watches a FileWatcher may hold, and why it stopped adding them. inotify watches are a
/// per-user resource shared with other programs, so a watcher takes at most a budget of them: by default
/// half of what this user has free (fs.inotify.max_user_watches less those held now).
///
/// Threads: settle(), reach() and allowAgain() are the watcher's thread's; the queries may be called from
/// any thread.
class WatchBudget {
public:
    /// Why watches stopped being added: the budget; the system's watches (fs.inotify.max_user_watches); no
    /// inotify instance at all, most often this user's fs.inotify.max_user_instances used up by other
    /// programs.
    enum class Limit : uint8_t { none, budget, system, instances };

    /// A budget of `requested` watches; none: the default, worked out by settle().
    explicit WatchBudget(std::optional<size_t> requested) : m_requested(requested) {}

    /// Works the budget out once: the one requested, else the default. Reading the watches in use reads
    /// every process's descriptors, which takes seconds on a busy machine: the watcher's thread calls it, and
    /// once `stop` (when given) is set, the count ends with what it read so far.
    void settle(const std::atomic<bool>* stop = nullptr);
    /// The budget in effect; 0 until settled.
    [[nodiscard]] size_t size() const { return m_size.load(std::memory_order_acquire); }
    [[nodiscard]] Limit limit() const { return m_limit.load(std::memory_order_acquire); }
    /// Whether one more watch fits beside the `held` ones, and the system has not run out.
    [[nodiscard]] bool room(size_t held) const {
        const Limit now = limit();
        return now != Limit::system && now != Limit::instances &&
               held < m_size.load(std::memory_order_relaxed);
    }
    /// Watches stop being added for `reason` while `held` are held below `root`: says so through limit()
    /// and, with `say`, on standard error (one line starting "HV live"; the budget's once, as room comes and
    /// goes with every change). The system's limits are for good.
    void reach(Limit reason, size_t held, const std::string& root, bool say = true);
    /// Every folder found has a watch again: the budget's limit no longer holds.
    void allowAgain();

    /// The default budget: half of what `maxUserWatches` leaves beside `inUse`.
    [[nodiscard]] static size_t defaultBudget(uint64_t maxUserWatches, uint64_t inUse);
    /// fs.inotify.max_user_watches as read from `path`; nothing when unreadable.
    [[nodiscard]] static std::optional<uint64_t>
    readMaxUserWatches(const std::string& path = "/proc/sys/fs/inotify/max_user_watches");
    /// Watches held by the inotify instances of this user's processes that can be inspected under
    /// `procRoot`. Once `stop` (when given) is set, it returns what it counted so far.
    [[nodiscard]] static uint64_t watchesInUse(const std::string& procRoot = "/proc",
                                               const std::atomic<bool>* stop = nullptr);

private:
    const std::optional<size_t> m_requested;
    std::atomic<size_t> m_size{0};
    std::atomic<Limit> m_limit{Limit::none};
    bool m_budgetSaid = false;
};

} // namespace hv
