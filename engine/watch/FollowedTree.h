#pragma once

#include "base/UniqueFd.h"
#include "watch/ChangeBatch.h"
#include "watch/WatchBudget.h"
#include "watch/WatchTree.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace hv {

struct WatchRead;

/// The folders a FileWatcher follows, and what keeps them true by listing them: the walks that watch and
/// place folders, the look-ups of folders whose identity an event left open, the checks of moved folders
/// against the disk, the watches given to folders left without one once there is room, and the folders out
/// of the tree that are kept until they are known to have left it.
///
/// Each folder is listed through the descriptor its watch was added by, and one opened again by its path
/// from the root's descriptor is checked to be the same folder, so no move in between can mislead a
/// listing. Watches are added to the watcher's inotify instance within its WatchBudget; what a listing finds
/// changed goes into the watcher's ChangeBatch.
///
/// The watcher lends, for the tree's whole life: its inotify descriptor, budget, batch, stopping flag (a set
/// flag cuts walks and look-ups short), the count of watches it publishes, its latency (how often folders
/// left without a watch are given one), and `deliverDue`, which hands a due batch to its handler while the
/// first walk is under way.
///
/// Not thread-safe: constructed on the owner's thread before the watcher's thread starts, used on that
/// thread alone.
class FollowedTree {
public:
    using Clock = std::chrono::steady_clock;
    using Limit = WatchBudget::Limit;

    /// One folder of the tree for good: ids are reused.
    struct Ref {
        WatchTree::Id id;
        uint32_t generation;
    };

    /// Follows the tree at `rootPath` (normalized: no trailing "/" but for "/" itself).
    FollowedTree(std::string rootPath, const UniqueFd& inotify, WatchBudget& budget, ChangeBatch& batch,
                 const std::atomic<bool>& stopping, std::atomic<size_t>& watchCount,
                 std::chrono::milliseconds latency, std::function<void()> deliverDue);
    FollowedTree(const FollowedTree&) = delete;
    FollowedTree& operator=(const FollowedTree&) = delete;

    /// Opens the root, watches it and walks from it, once, before anything else: every folder within the
    /// budget is watched and, with `changedSince` (the birth divide taken before a scan of the root began),
    /// read once right after its watch is added and reported when it or an entry of it changed at or after
    /// that moment. A root that cannot be opened or watched leaves nothing followed.
    void walkFirst(std::optional<std::chrono::system_clock::time_point> changedSince);

    /// The folders, as their descriptors and links stand; the watcher's event handling links and unlinks
    /// them as events tell.
    [[nodiscard]] WatchTree& tree() { return m_tree; }
    [[nodiscard]] const WatchTree& tree() const { return m_tree; }
    /// The root with links resolved, as the mount table names it; set by walkFirst().
    [[nodiscard]] const std::string& canonicalRoot() const { return m_canonicalRoot; }
    /// Whether the root's path still names the root folder.
    [[nodiscard]] bool rootAtItsPath() const;

    /// A folder is expected at (parent, name), its identity not yet known: a placeholder stands there until
    /// the read is settled, when it is looked up from its parent. `unfollowed`: what it holds was not
    /// followed, so it is watched with everything below it and reported whole.
    void expect(WatchTree::Id parent, std::string_view name, bool unfollowed, WatchRead& state);
    /// Takes `folder` out of the tree: a placeholder is forgotten, a watched folder waits, out of the tree,
    /// until the read is settled.
    void takeOut(WatchTree::Id folder, WatchRead& state);
    /// Links `folder` at (parent, name), taking out what stood there; returns the followed folder taken out.
    std::optional<WatchTree::Id> settle(WatchTree::Id folder, WatchTree::Id parent, std::string name,
                                        WatchRead& state);
    /// `folder`'s own watch said that it moved or was deleted: once out of the tree it is let go.
    void saidLeft(WatchTree::Id folder) { m_left.insert(refKey(folder)); }
    /// An event moved `folder`: it is checked against the disk once the queue is found empty.
    void movedByEvent(const Ref& folder);
    /// Events were lost or links found misplaced: one walk from the root once the queue is found empty.
    void doubt() { m_unsure = true; }
    /// `folder` changed (everything below it too when `recursive`); `move`: see ChangeBatch::touch().
    void touch(WatchTree::Id folder, bool recursive, uint32_t move = 0) {
        m_batch.touch(m_tree, folder, recursive, move);
    }
    /// A check against the scan found `folder` changed since its listing (ChangeBatch::touch, caughtUp).
    void caughtUp(WatchTree::Id folder) { m_batch.touch(m_tree, folder, false, 0, true); }

    /// Settles what a read of events (or of the mount table) left: looks up the folders expected, lists the
    /// folders left unlisted, and, when `quiet` (the queue was found empty), checks the folders events moved
    /// against the disk and walks from the root when unsure; lets go of the folders that left, gives folders
    /// left without a watch one when due, and publishes the count of watches.
    void finishRead(WatchRead& state, bool quiet);
    /// Whether folders were left without a watch, there is room again, and it is time to give them one.
    [[nodiscard]] bool topUpDue() const;
    /// When folders left without a watch are next given one; nothing while there are none or no room.
    [[nodiscard]] std::optional<Clock::time_point> nextTopUp() const;
    /// Publishes the count of watches held now.
    void publishCount() { m_watchCount.store(m_tree.descriptorCount(), std::memory_order_release); }

    /// What tells the place `name` of `parent` from the others, for as long as `parent` is that folder.
    [[nodiscard]] std::string placeKey(WatchTree::Id parent, std::string_view name) const;
    /// What tells `folder` from the others for good (keyOf its Ref).
    [[nodiscard]] uint64_t refKey(WatchTree::Id folder) const;
    [[nodiscard]] static uint64_t keyOf(const Ref& ref) { return uint64_t(ref.id) << 32 | ref.generation; }

private:
    /// A folder found in a listing and placed in the tree; `fresh` when it was not followed before.
    struct Placement {
        WatchTree::Id folder;
        bool fresh;
    };
    /// first: the walk from the root at the start, which stops at the budget. again: everything below is
    /// looked at again and linked as listed. owed: only the sub-folders without a watch are looked at, until
    /// the budget is reached. relink: one folder's sub-folders are linked as listed.
    enum class Walk : uint8_t { first, again, owed, relink };

    /// Opens the root, once.
    void setUp();
    void catchUp(WatchRead& state);
    void resolveUnknown(WatchRead& state);
    void listUnlisted(WatchRead& state);
    void checkMoved(WatchRead& state);
    void topUp(WatchRead& state);
    void walk(WatchTree::Id from, UniqueFd fd, Walk mode, WatchRead& state);
    std::optional<Placement> place(WatchTree::Id parent, const std::string& name, int fd, uint64_t inode,
                                   bool mayFindKnown, WatchRead& state);
    int identify(int fd, bool mayFindKnown, bool& refused);
    /// The inode of the entry `name` of the folder `dirFd` (of `dirFd` itself for "") when it is a folder
    /// of the root's file system and no mount's root; nothing otherwise, or when it cannot be examined.
    [[nodiscard]] std::optional<uint64_t> ownFolder(int dirFd, const char* name) const;
    /// `folder` opened for listing through its links from the root's descriptor; none when what stands there
    /// now is not that folder (errno ESTALE) or cannot be opened (errno as open set it).
    [[nodiscard]] UniqueFd reopen(WatchTree::Id folder) const;
    /// Whether another watch fits in the budget and the system has not run out.
    [[nodiscard]] bool room() const { return m_budget.room(m_tree.descriptorCount()); }
    void reachLimit(Limit reason) { m_budget.reach(reason, m_tree.descriptorCount(), m_root); }
    void owe(WatchTree::Id folder);
    /// Takes the folder and everything linked below it out of the tree, with their watches.
    void drop(WatchTree::Id folder);
    /// Lets go of the folders out of the tree that are known to have left it, and looks for the others.
    void settleAdrift(WatchRead& state, bool quiet);

    const std::string m_root;
    const UniqueFd& m_inotify;
    WatchBudget& m_budget;
    ChangeBatch& m_batch;
    const std::atomic<bool>& m_stopping;
    std::atomic<size_t>& m_watchCount;
    const std::chrono::milliseconds m_latency;
    const std::function<void()> m_deliverDue;

    /// Set by walkFirst(); read-only afterwards.
    std::optional<std::chrono::system_clock::time_point> m_changedSince;
    UniqueFd m_rootFd;
    uint64_t m_rootDevice = 0;
    uint64_t m_rootInode = 0;
    /// The root with links resolved, as the mount table names it.
    std::string m_canonicalRoot;

    WatchTree m_tree;
    /// Placeholders still to be looked up, from one read to the next while their parent cannot be opened.
    std::vector<Ref> m_unknown;
    /// Watched folders not yet listed: they moved on between being watched and being listed.
    std::vector<Ref> m_unlisted;
    /// Watched folders with sub-folders left without a watch for lack of room, in the order they were met.
    std::deque<Ref> m_owed;
    std::unordered_set<uint64_t> m_owedKeys;
    /// Folders that events moved since the queue was last found empty: checked against the disk then, as a
    /// listing made meanwhile may already have shown the move that the events then made once more.
    std::vector<Ref> m_moved;
    std::unordered_set<uint64_t> m_movedKeys;
    /// Folders out of the tree that keep their watch until it says that they left (m_left, by refKey) or,
    /// once the queue is found empty, a walk from the root has not found them.
    std::vector<Ref> m_adrift;
    /// Events were lost or links found misplaced since the queue was last found empty.
    bool m_unsure = false;
    std::unordered_set<uint64_t> m_left;
    Clock::time_point m_nextTopUp{};
};

} // namespace hv
