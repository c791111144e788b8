#pragma once

#include "base/UniqueFd.h"
#include "watch/ChangeBatch.h"
#include "watch/FolderChange.h"
#include "watch/MountWatch.h"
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
#include <thread>
#include <unordered_set>
#include <vector>

struct inotify_event;
struct statx;

namespace hv {

/// Follows one folder tree with inotify and hands batches of changed folder paths to a callback.
///
/// One watch per folder, added breadth-first from the root when started (so that a budget smaller than the
/// tree goes to the folders nearest the root, whatever order a scan listed them in) and for every folder that
/// appears later; mount points (folders on another file system than the root, and folders mounted again
/// below it) are not entered. The watches are limited by a WatchBudget: when the budget or the system's limit
/// is reached the watcher stops adding watches and says so; folders left without a watch then change unseen,
/// and are not reported, until watches are given back (folders deleted or moved out): then the folders left
/// without one get them, in the order they were met, up to the budget again.
///
/// Started after a scan of the root (start() with the scan's divide), the watcher also finds what changed
/// between a folder's listing by the scan and its watch: right after adding a folder's watch, it reads the
/// folder's entries once and reports the folder when it or any of its entries changed (ctime) at or after the
/// divide, the file system's timestamp tick counted as after. Creating, removing, renaming, linking,
/// writing and truncating each move a ctime, and whatever comes after the watch makes an event, so nothing
/// that changed after a folder's listing escapes; the scan itself needs no watches.
///
/// Mounts and unmounts below the root make no inotify event: the watcher follows the mount table instead
/// (MountWatch), and reports the folder that holds a mount point that came or went; the folder a mount covers
/// is no longer followed, and one that an unmount uncovers is watched and reported whole.
///
/// Events name folders: a change to an entry of a folder reports that folder. A lost event queue, and the
/// root's own deletion, move or unmount, report the root as a recursive change.
///
/// Watches follow the folders, not their paths: a descriptor stands for one folder (WatchTree), so moves,
/// swaps (by renames or by one exchange) and moves out and back keep every folder's watch under its current
/// name, whatever order the events come in. Changes are reported under the folder's path at the time of the
/// delivery (ChangeBatch); a folder that has left the tree reports nothing (its old parent's change says it
/// went). While the root's path does not lead to the root (it, or a folder above it, was renamed away), the
/// changes wait until it does again, as the paths they name do not exist meanwhile; only the root's own
/// recursive change goes out. A folder that arrives from outside the tree is looked up from its parent's
/// descriptor (wherever the folders above it are), watched with everything below it and reported as a
/// recursive change, as what it holds was not followed; folders whose moves cannot be matched are listed
/// again, never dropped. A folder out of the tree keeps its watch until that watch says it moved or was
/// deleted; one still out without that word once the queue is empty is looked for from the root, since a
/// move that a listing already showed, made again by its events, can take out a folder that never left. Each
/// folder is listed through the descriptor its watch was added by, and one opened again by its path is
/// checked to be the same folder, so no move in between can mislead a listing. A folder that takes the place
/// of another (a swap, `rm -r d; mkdir d`) is reported as a recursive change too: what a consumer knows under
/// that path is the other folder.
///
/// Threads: start(), stop() and the destructor are called from the owner's thread; the handler runs on the
/// watcher's own thread, one batch at a time, never after stop() has returned. The handler must not call
/// stop() and must not throw. The queries may be called from any thread.
class FileWatcher final {
public:
    using Change = FolderChange;
    using Handler = std::function<void(std::vector<Change>)>;
    using Limit = WatchBudget::Limit;

    static constexpr std::chrono::milliseconds defaultLatency{1500};
    /// The events asked for on every folder.
    static const uint32_t watchMask;

    /// Prepares a watcher of the tree at `rootPath` (one trailing "/" is dropped, "/" stays "/"); events of
    /// a quiet period are delivered at once, later ones gathered for `latency` into one batch.
    /// `watchBudget` caps the watches taken; without it the budget is half of the watches this user has
    /// free (fs.inotify.max_user_watches minus those in use), taken when the watcher starts.
    /// Never fails: without an inotify instance the watcher starts as limited and delivers nothing.
    FileWatcher(std::string rootPath, std::chrono::milliseconds latency, Handler handler,
                std::optional<size_t> watchBudget = std::nullopt);
    /// Stops the watcher (see stop()).
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    /// Starts the watcher thread, which first adds the watches and then delivers batches. With
    /// `changedSince` (the birth divide taken before a scan of the root began), each folder is read once
    /// right after its watch is added and reported when it or an entry of it changed at or after that
    /// moment. Does nothing when already started or stopped: a stopped watcher stays stopped.
    void start(std::optional<std::chrono::system_clock::time_point> changedSince = std::nullopt);
    /// Stops the thread and waits for it (and for a handler call in progress); events not yet delivered are
    /// dropped. Does nothing when not running; calling it twice is harmless.
    void stop();

    /// Why watches stopped being added; none while every folder found so far has one.
    [[nodiscard]] Limit limit() const { return m_budget.limit(); }
    /// Watches held now.
    [[nodiscard]] size_t watchCount() const { return m_watchCount.load(std::memory_order_acquire); }
    /// The budget in effect; 0 until the watcher has started.
    [[nodiscard]] size_t watchBudget() const { return m_budget.size(); }
    /// Whether the first walk from the root is over: every folder within the budget is watched and, after
    /// a scan, checked for changes since its divide (what that found is queued for delivery).
    [[nodiscard]] bool followsAll() const { return m_walked.load(std::memory_order_acquire); }

    /// What one inotify event means: `folder` is the path of the watch that reported it (null when the
    /// watch is no longer known), `isRootWatch` whether that watch is the root's. Nothing for events that
    /// change no folder's listing.
    [[nodiscard]] static std::optional<Change> changeForEvent(uint32_t mask, const std::string* folder,
                                                              bool isRootWatch, const std::string& rootPath);

private:
    struct ReadState;
    /// One folder of the tree for good: ids are reused.
    struct Ref {
        WatchTree::Id id;
        uint32_t generation;
    };
    /// A folder found in a listing and placed in the tree; `fresh` when it was not followed before.
    struct Placement {
        WatchTree::Id folder;
        bool fresh;
    };
    /// first: the walk from the root at the start, which stops at the budget. again: everything below is
    /// looked at again and linked as listed. owed: only the sub-folders without a watch are looked at, until
    /// the budget is reached. relink: one folder's sub-folders are linked as listed.
    enum class Walk : uint8_t { first, again, owed, relink };

    void run();
    /// Opens the root, once.
    void setUp();
    void readEvents();
    /// Makes the thread's poll return; only m_stopping tells it to end.
    void wakeThread();
    /// The mount table changed: the folders holding mount points that came or went are reported.
    void mountsChanged();
    void handleEvent(const inotify_event& event, ReadState& state);
    void finishRead(ReadState& state, bool quiet);
    void catchUp(ReadState& state);
    void resolveUnknown(ReadState& state);
    void listUnlisted(ReadState& state);
    void checkMoved(ReadState& state);
    void topUp(ReadState& state);
    void walk(WatchTree::Id from, UniqueFd fd, Walk mode, ReadState& state);
    std::optional<Placement> place(WatchTree::Id parent, const std::string& name, int fd, uint64_t inode,
                                   bool mayFindKnown, ReadState& state);
    int identify(int fd, bool mayFindKnown, bool& refused);
    /// The inode of what `sx` describes when it is a folder of the root's file system and no mount's root,
    /// as the scan reads them; nothing otherwise.
    [[nodiscard]] std::optional<uint64_t> ownFolder(const struct statx& sx) const;
    /// The same for the entry `name` of the folder `dirFd` (of `dirFd` itself for ""); nothing also when it
    /// cannot be examined.
    [[nodiscard]] std::optional<uint64_t> ownFolder(int dirFd, const char* name) const;
    /// Whether what `sx` describes changed at or after the divide the watcher was started with.
    [[nodiscard]] bool changedSinceDivide(const struct statx& sx) const;
    /// `folder` opened for listing through its links from the root's descriptor; none when what stands there
    /// now is not that folder (errno ESTALE) or cannot be opened (errno as open set it).
    [[nodiscard]] UniqueFd reopen(WatchTree::Id folder) const;
    /// Whether another watch fits in the budget and the system has not run out.
    [[nodiscard]] bool room() const { return m_budget.room(m_tree.descriptorCount()); }
    void reachLimit(Limit reason) { m_budget.reach(reason, m_tree.descriptorCount(), m_root); }
    [[nodiscard]] bool topUpDue() const;
    /// Whether the root's path still names the root folder.
    [[nodiscard]] bool rootAtItsPath() const;
    void owe(WatchTree::Id folder);
    void expect(WatchTree::Id parent, std::string_view name, bool unfollowed, ReadState& state);
    void takeOut(WatchTree::Id folder, ReadState& state);
    /// Takes the folder and everything linked below it out of the tree, with their watches.
    void drop(WatchTree::Id folder);
    /// Lets go of the folders out of the tree that are known to have left it, and looks for the others.
    void settleAdrift(ReadState& state, bool quiet);
    /// Links `folder` at (parent, name), taking out what stood there; returns the followed folder taken out.
    std::optional<WatchTree::Id> settle(WatchTree::Id folder, WatchTree::Id parent, std::string name,
                                        ReadState& state);
    [[nodiscard]] std::string placeKey(WatchTree::Id parent, std::string_view name) const;
    [[nodiscard]] uint64_t refKey(WatchTree::Id folder) const;
    [[nodiscard]] static uint64_t keyOf(const Ref& ref) { return uint64_t(ref.id) << 32 | ref.generation; }
    void touch(WatchTree::Id folder, bool recursive, uint32_t move = 0) {
        m_batch.touch(m_tree, folder, recursive, move);
    }
    /// Hands the batch to the handler when it is due.
    void deliverDue();
    void publishCount() { m_watchCount.store(m_tree.descriptorCount(), std::memory_order_release); }

    enum class State : uint8_t { created, running, stopped };

    const std::string m_root;
    const std::chrono::milliseconds m_latency;
    const Handler m_handler;
    UniqueFd m_inotify;
    int m_inotifyError = 0;
    UniqueFd m_wake;
    std::thread m_thread;
    State m_state = State::created;

    WatchBudget m_budget;
    std::atomic<size_t> m_watchCount{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_walked{false};
    /// Set by start() before the thread starts; read-only afterwards.
    std::optional<std::chrono::system_clock::time_point> m_changedSince;

    // Set up on the thread; read-only afterwards.
    UniqueFd m_rootFd;
    uint64_t m_rootDevice = 0;
    uint64_t m_rootInode = 0;
    /// The root with links resolved, as the mount table names it.
    std::string m_canonicalRoot;

    // Watcher thread only (the mount table is opened by start(), before the thread).
    using Clock = std::chrono::steady_clock;
    WatchTree m_tree;
    MountWatch m_mounts;
    ChangeBatch m_batch;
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
