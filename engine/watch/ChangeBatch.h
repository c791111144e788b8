#pragma once

#include "watch/FolderChange.h"
#include "watch/WatchTree.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hv {

/// The changes a FileWatcher gathers between two deliveries: one per folder (a folder written to many times
/// is one change), kept as the folder's identity, so that a folder moved meanwhile is reported under its
/// path at the delivery. The changes of a quiet period are due at once, later ones `latency` after the last
/// delivery. Changes found by a check against the scan (caughtUp) are due `catchUpLatency` after the first of
/// them at the latest, so that a walk's findings go out in batches as it goes: they are no burst of events
/// for the latency to merge, and what changed during the scan is to be shown soon after it.
///
/// Not thread-safe: the watcher's thread only.
class ChangeBatch {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds catchUpLatency{250};

    explicit ChangeBatch(std::chrono::milliseconds latency) : m_latency(latency) {}

    /// `folder` of `tree` changed (everything below it too when `recursive`); `move`, when not 0, is the
    /// cookie of a rename that took an entry out of it or brought one in. `caughtUp`: found by a check
    /// against the scan rather than heard (FolderChange::caughtUp); an event for it in the batch clears it.
    void touch(const WatchTree& tree, WatchTree::Id folder, bool recursive, uint32_t move = 0,
               bool caughtUp = false);
    /// A folder the tree does not follow changed, named by its path.
    void touchPath(const std::string& path, bool recursive);
    /// Marks every change gathered so far as caught up, due at once: the events queued while the first walk
    /// ran tell what changed while the scan settled, and go out with the walk's findings.
    void markCaughtUp();

    [[nodiscard]] bool empty() const { return m_pending.empty(); }
    /// When the changes gathered are due; meaningful when not empty().
    [[nodiscard]] Clock::time_point deadline() const { return m_deadline; }
    [[nodiscard]] bool due(Clock::time_point now) const { return !empty() && now >= m_deadline; }

    /// Takes the changes, named as `tree` names their folders now. A folder that has left the tree is not
    /// reported, but another folder that stands where it stood (`rm -r d; mkdir d`) is reported whole, as it
    /// is not the one a consumer knows under that path. While `rootAway` (the root's path does not lead to
    /// the root) the paths below the root name nothing: their changes stay for a later delivery, and only
    /// the root's own recursive change goes out.
    [[nodiscard]] std::vector<FolderChange> take(const WatchTree& tree, bool rootAway);

private:
    /// One change: a folder of the tree (`path` empty) or, for a folder not followed, its path. `place` and
    /// `placeName`: where the folder stood when it changed.
    struct Pending {
        WatchTree::Id folder = WatchTree::none;
        uint32_t generation = 0;
        bool recursive = false;
        std::string path;
        WatchTree::Id place = WatchTree::none;
        uint32_t placeGeneration = 0;
        std::string placeName;
        std::string key; ///< what tells it from the other changes of the batch
        std::vector<uint32_t> moves;
        bool caughtUp = false;
    };
    void push(Pending pending);

    const std::chrono::milliseconds m_latency;
    std::vector<Pending> m_pending;
    /// Each change's key, with its index in m_pending.
    std::unordered_map<std::string, size_t> m_keys;
    Clock::time_point m_deadline{};
    std::optional<Clock::time_point> m_lastDelivery;
};

} // namespace hv
