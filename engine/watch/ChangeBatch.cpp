/*
 * Gathers changes between deliveries, one per key, and hands them out under the paths the tree
 * gives their folders at delivery time. touch and touchPath build a Pending with its key and pass
 * it to push, which merges it into an existing entry with that key or appends it, and moves
 * m_deadline. take turns entries into FolderChange values, keeps the ones that must wait while the
 * root is away, and rebuilds m_keys for them. Every index in m_keys must point at the m_pending
 * entry holding that key.
 */
#include "watch/ChangeBatch.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace hv {

namespace {

/// How often a root that is away from its path is looked for again, at least.
constexpr std::chrono::milliseconds awayRecheck{100};

} // namespace

void ChangeBatch::touch(const WatchTree& tree, WatchTree::Id folder, bool recursive, uint32_t move,
                        bool caughtUp) {
    // Key: a zero tag byte, the folder id, its generation and a recursive byte, so recursive and
    // plain changes of one folder stay apart, and no key matches a path key, which starts with
    // byte 2.
    std::string key(1 + sizeof folder + sizeof(uint32_t) + 1, '\0');
    const uint32_t generation = tree.generation(folder);
    std::memcpy(key.data() + 1, &folder, sizeof folder);
    std::memcpy(key.data() + 1 + sizeof folder, &generation, sizeof generation);
    key.back() = recursive ? '\1' : '\0';
    Pending pending{.folder = folder,
                    .generation = generation,
                    .recursive = recursive,
                    .key = std::move(key),
                    .caughtUp = caughtUp};
    if (move != 0) pending.moves.push_back(move);
    // The root, or a folder without a parent, records no place, so take has nowhere to look once
    // it is gone.
    if (const WatchTree::Id parent = tree.parent(folder);
        folder != WatchTree::root && parent != WatchTree::none) {
        pending.place = parent;
        pending.placeGeneration = tree.generation(parent);
        pending.placeName = tree.name(folder);
    }
    push(std::move(pending));
}

void ChangeBatch::touchPath(const std::string& path, bool recursive) {
    push({.folder = WatchTree::none, .recursive = recursive, .path = path, .key = "\2" + path});
}

void ChangeBatch::markCaughtUp() {
    for (Pending& pending : m_pending)
        pending.caughtUp = true;
    // Caught-up changes are due at once.
    if (!m_pending.empty()) m_deadline = Clock::now();
}

void ChangeBatch::push(Pending pending) {
    const bool caughtUp = pending.caughtUp;
    // The kernel reports every write; one change per folder and batch is what consumers need.
    const auto [known, isNew] = m_keys.try_emplace(pending.key, m_pending.size());
    if (!isNew) {
        Pending& kept = m_pending[known->second];
        // The merged change stays caught up only if both were; cookies already listed are not
        // added twice.
        kept.caughtUp = kept.caughtUp && pending.caughtUp;
        std::vector<uint32_t>& moves = kept.moves;
        for (const uint32_t move : pending.moves)
            if (std::find(moves.begin(), moves.end(), move) == moves.end()) moves.push_back(move);
    } else {
        if (m_pending.empty()) {
            const Clock::time_point now = Clock::now();
            // First change of a batch: e.g. last delivery at t=0 ms, latency 1500, change at t=400
            // gives a deadline of 1500.
            m_deadline = m_lastDelivery ? std::max(now, *m_lastDelivery + m_latency) : now;
        }
        m_pending.push_back(std::move(pending));
    }
    // Only pulls the deadline earlier: with latency 1500 it becomes at most now + 250 ms.
    if (caughtUp) m_deadline = std::min(m_deadline, Clock::now() + std::min(m_latency, catchUpLatency));
}

std::vector<FolderChange> ChangeBatch::take(const WatchTree& tree, bool rootAway) {
    std::vector<FolderChange> changes;
    changes.reserve(m_pending.size());
    std::vector<Pending> held;
    std::unordered_set<std::string> replaced;
    for (Pending& pending : m_pending) {
        if (rootAway && !(pending.folder == WatchTree::root && pending.recursive)) {
            held.push_back(std::move(pending));
            continue;
        }
        if (pending.folder == WatchTree::none) {
            changes.push_back(
                {std::move(pending.path), pending.recursive, std::move(pending.moves), pending.caughtUp});
            continue;
        }
        // Named as it is now.
        if (tree.exists(pending.folder, pending.generation)) {
            if (auto path = tree.path(pending.folder)) {
                changes.push_back(
                    {std::move(*path), pending.recursive, std::move(pending.moves), pending.caughtUp});
                continue;
            }
        }
        // The folder is gone: whatever now stands at its old name under its old parent is reported
        // recursively, each path at most once.
        if (pending.place == WatchTree::none || !tree.exists(pending.place, pending.placeGeneration))
            continue;
        const std::optional<WatchTree::Id> occupant = tree.child(pending.place, pending.placeName);
        if (!occupant) continue;
        if (auto path = tree.path(*occupant); path && replaced.insert(*path).second)
            changes.push_back({std::move(*path), true, {}, pending.caughtUp});
    }
    m_pending = std::move(held);
    m_keys.clear();
    // Held entries moved to new indices, so the map is rebuilt.
    for (size_t i = 0; i < m_pending.size(); ++i)
        m_keys.emplace(m_pending[i].key, i);
    // Held changes are looked at again after at least 100 ms.
    if (!m_pending.empty()) m_deadline = Clock::now() + std::max(m_latency, awayRecheck);
    if (!changes.empty()) m_lastDelivery = Clock::now();
    return changes;
}

} // namespace hv
