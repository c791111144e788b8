#pragma once

#include "base/UniqueFd.h"
#include "scan/ListingObserver.h"
#include "scan/WatchTree.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct inotify_event;

namespace hv {

/// Follows one folder tree with inotify and hands batches of changed folder paths to a callback.
///
/// One watch per folder, added breadth-first from the root when started and for every folder that appears
/// later; mount points (folders on another file system than the root, and folders mounted again below it)
/// are not entered. inotify watches are a per-user resource shared with other programs, so the watcher
/// takes at most a budget of them: when the budget or the system's limit is reached it stops adding watches,
/// says so once on standard error (a line starting "HV live") and through limit(); folders left without a
/// watch then change unseen, until watches are given back (folders deleted or moved out): then the folders
/// left without one get them, in the order they were met, up to the budget again.
///
/// Mounts and unmounts below the root make no inotify event: the watcher follows the mount table instead, and
/// reports the folder that holds a mount point that came or went; the folder a mount covers is no longer
/// followed, and one that an unmount uncovers is watched and reported whole.
///
/// Events name folders: a change to an entry of a folder reports that folder. A lost event queue, and the
/// root's own deletion, move or unmount, report the root as a recursive change.
///
/// Watches follow the folders, not their paths: a descriptor stands for one folder (WatchTree), so moves,
/// swaps and moves out and back keep every folder's watch under its current name, whatever order the events
/// come in. Changes are reported under the folder's path at the time of the delivery; a folder that has left
/// the tree reports nothing (its old parent's change says it went). While the root's path does not lead to
/// the root (it, or a folder above it, was renamed away), the changes wait until it does again, as the paths
/// they name do not exist meanwhile; only the root's own recursive change goes out. A folder that arrives
/// from outside the tree is looked up from its parent's descriptor (wherever the folders above it are),
/// watched with everything below it and reported as a recursive change, as what it holds was not followed;
/// folders whose moves cannot be matched are listed again, never dropped. A folder out of the tree keeps its
/// watch until that watch says it moved or was deleted; one still out without that word once the queue is
/// empty is looked for from the root, since a move that a listing already showed, made again by its events,
/// can take out a folder that never left. Each folder is listed through the descriptor its watch was added
/// by, and one opened again by its path is checked to be the same folder, so no move in between can mislead a
/// listing. A folder that takes the place of another (a swap, `rm -r d; mkdir d`) is reported as a recursive
/// change too: what a consumer knows under that path is the other folder.
///
/// A watcher can follow a scan of its root as that scan's ListingObserver (holdForScan()): each folder's
/// watch is then added as the scan is about to list it (within the same budget), and the events that come
/// meanwhile are held; start() then walks the tree as above, taking over the scan's watches, and applies the
/// held events as if they had just come, so that a change made at any moment after a folder was listed is
/// reported. Watches the walk does not take over are given back.
///
/// Threads: holdForScan(), start(), stop() and the destructor are called from the owner's thread; the handler
/// runs on the watcher's own thread, one batch at a time, never after stop() has returned. The handler must
/// not call stop() and must not throw. The queries and beforeListing() may be called from any thread.
class FileWatcher final : public ListingObserver {
public:
    /// One changed folder, in the namespace of the watched tree.
    struct Change {
        std::string path; ///< raw path bytes
        bool recursive = false;
        /// The kernel's cookies of the renames that took an entry out of this folder or brought one in: the
        /// two folders of one rename carry the same cookie (in the same batch or in two).
        std::vector<uint32_t> moves;

        friend bool operator==(const Change&, const Change&) = default;
    };
    using Handler = std::function<void(std::vector<Change>)>;

    /// Why watches stopped being added.
    enum class Limit : uint8_t { none, budget, system };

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
    ~FileWatcher() override;
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    /// Starts the watcher thread, which first adds the watches and then delivers batches. Does nothing when
    /// already started or stopped: a stopped watcher stays stopped. After holdForScan(): the thread goes on
    /// from holding to the walk, then applies what it held.
    void start();
    /// Before a scan of the root that has this watcher as its observer: starts the thread, which from now on
    /// keeps the events of the watches the scan adds (in memory: past a bound they are dropped, and the
    /// whole tree is then reported changed once started) and delivers nothing until start(). Does nothing
    /// unless the watcher was only created.
    void holdForScan();
    /// The scan's call before it lists a folder: watches it (when it is a folder of the root's file system
    /// and the budget has room). Any thread; a few microseconds.
    void beforeListing(int folderFd, uint64_t device, std::string_view path) noexcept override;
    /// Stops the thread and waits for it (and for a handler call in progress); events not yet delivered are
    /// dropped. Does nothing when not running; calling it twice is harmless.
    void stop();

    /// Why watches stopped being added; none while every folder found so far has one.
    [[nodiscard]] Limit limit() const { return m_limit.load(std::memory_order_acquire); }
    /// Watches held now.
    [[nodiscard]] size_t watchCount() const { return m_watchCount.load(std::memory_order_acquire); }
    /// The budget in effect; 0 until the watcher has started.
    [[nodiscard]] size_t watchBudget() const { return m_budget.load(std::memory_order_acquire); }

    /// What one inotify event means: `folder` is the path of the watch that reported it (null when the
    /// watch is no longer known), `isRootWatch` whether that watch is the root's. Nothing for events that
    /// change no folder's listing.
    [[nodiscard]] static std::optional<Change> changeForEvent(uint32_t mask, const std::string* folder,
                                                              bool isRootWatch, const std::string& rootPath);
    /// The default budget: half of what `maxUserWatches` leaves beside `inUse`.
    [[nodiscard]] static size_t defaultBudget(uint64_t maxUserWatches, uint64_t inUse);
    /// fs.inotify.max_user_watches as read from `path`; nothing when unreadable.
    [[nodiscard]] static std::optional<uint64_t>
    readMaxUserWatches(const std::string& path = "/proc/sys/fs/inotify/max_user_watches");
    /// Watches held by the inotify instances of this user's processes that can be inspected under
    /// `procRoot`. Reading them can take seconds on a busy machine: once `stop` (when given) is set, it
    /// returns what it counted so far.
    [[nodiscard]] static uint64_t watchesInUse(const std::string& procRoot = "/proc",
                                               const std::atomic<bool>* stop = nullptr);

private:
    struct ReadState;
    /// One folder of the tree for good: ids are reused.
    struct Ref {
        WatchTree::Id id;
        uint32_t generation;
    };
    /// One change waiting for the delivery: a folder of the tree (`path` empty) or, for a folder that could
    /// not be watched, its path. `place` and `placeName`: where the folder stood when it changed.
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
    /// Opens the root, once: on the first scan worker to list, or on the thread.
    void setUp();
    /// Keeps the events until start() or stop(); false when stopped.
    bool hold();
    /// The first walk done: the scan's watches it did not take over are given back and the held events
    /// applied.
    void applyHeld();
    void readEvents();
    /// Opens the mount table and reads what it shows, before the thread starts.
    void openMountTable();
    /// Makes the thread's poll return; the thread tells stop() from start() by m_stopping and m_go.
    void wakeThread();
    /// Reads what wakeThread() wrote (the eventfd's count), so that poll waits again.
    void drainWake();
    /// During the first walk after a scan: whether the scan listed the folder of `wd` without watching it.
    [[nodiscard]] bool listedWithoutWatch(int wd) const {
        return m_scanWatched && !m_scanWatched->contains(wd);
    }
    /// Every mount point, as read from the mount table now (none where it cannot be read).
    [[nodiscard]] std::set<std::string> mountPoints() const;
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
    /// The inode of the entry `name` of the folder `dirFd` (of `dirFd` itself for ""), when it is a folder
    /// of the root's file system and no mount's root, as the scan reads them; nothing otherwise or when it
    /// cannot be examined.
    [[nodiscard]] std::optional<uint64_t> ownFolder(int dirFd, const char* name) const;
    /// `folder` opened for listing through its links from the root's descriptor; none when what stands there
    /// now is not that folder (errno ESTALE) or cannot be opened (errno as open set it).
    [[nodiscard]] UniqueFd reopen(WatchTree::Id folder) const;
    /// Whether another watch fits in the budget and the system has not run out.
    [[nodiscard]] bool room() const;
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
    /// Links `folder` at (parent, name), taking out what stood there.
    void settle(WatchTree::Id folder, WatchTree::Id parent, std::string name, ReadState& state);
    [[nodiscard]] std::string placeKey(WatchTree::Id parent, std::string_view name) const;
    [[nodiscard]] uint64_t refKey(WatchTree::Id folder) const;
    [[nodiscard]] static uint64_t keyOf(const Ref& ref) { return uint64_t(ref.id) << 32 | ref.generation; }
    /// Adds the folder's change to the batch; `move`, when not 0, is the cookie of a rename out or in.
    void touch(WatchTree::Id folder, bool recursive, uint32_t move = 0);
    void push(Pending pending);
    void deliver();
    void reachLimit(Limit reason);
    void publishCount() { m_watchCount.store(m_tree.descriptorCount(), std::memory_order_release); }

    enum class State : uint8_t { created, holding, running, stopped };

    const std::string m_root;
    const std::chrono::milliseconds m_latency;
    const Handler m_handler;
    const std::optional<size_t> m_requestedBudget;
    UniqueFd m_inotify;
    int m_inotifyError = 0;
    UniqueFd m_wake;
    std::thread m_thread;
    State m_state = State::created;

    std::atomic<Limit> m_limit{Limit::none};
    std::atomic<size_t> m_watchCount{0};
    std::atomic<size_t> m_budget{0};
    std::atomic<bool> m_stopping{false};
    /// Set by holdForScan(), and by start() after it.
    std::atomic<bool> m_heldForScan{false};
    /// The scan's budget until m_budget is known (set before the thread starts).
    size_t m_provisionalBudget = 0;
    std::atomic<bool> m_budgetKnown{false};
    std::atomic<bool> m_go{false};

    // Set up once, by whichever thread comes first (see setUp()); read-only afterwards.
    std::once_flag m_setUpOnce;
    UniqueFd m_rootFd;
    uint64_t m_rootDevice = 0;
    uint64_t m_rootInode = 0;
    /// The root with links resolved, as the mount table names it.
    std::string m_canonicalRoot;

    // The scan's watches: counted against the budget, each one's descriptor kept for the walk to take over.
    std::atomic<size_t> m_scanWatches{0};
    std::atomic<bool> m_scanOutOfWatches{false};
    std::mutex m_scanMutex;
    std::vector<int> m_scanDescriptors;

    // Watcher thread only.
    /// During the first walk after a scan, the scan's watches; a folder the walk watches anew was listed
    /// without one.
    std::optional<std::unordered_set<int>> m_scanWatched;
    using Clock = std::chrono::steady_clock;
    WatchTree m_tree;
    /// Events read while holding, as the kernel gave them (a repeat of the one before left out), and
    /// whether some were dropped past the bound.
    std::vector<char> m_held;
    bool m_heldLost = false;
    /// The mount table (polled for changes) and the mount points it last showed.
    UniqueFd m_mountTable;
    std::set<std::string> m_mounts;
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
    bool m_limitSaid = false;
    std::vector<Pending> m_batch;
    /// Each change's key, with its index in m_batch.
    std::unordered_map<std::string, size_t> m_batchKeys;
    Clock::time_point m_deadline;
    std::optional<Clock::time_point> m_lastDelivery;
};

} // namespace hv

template <>
struct std::hash<hv::FileWatcher::Change> {
    size_t operator()(const hv::FileWatcher::Change& change) const noexcept {
        return std::hash<std::string>{}(change.path) * 31 + size_t(change.recursive);
    }
};
