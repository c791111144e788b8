#pragma once

#include "base/UniqueFd.h"
#include "watch/ChangeBatch.h"
#include "watch/FolderChange.h"
#include "watch/FollowedTree.h"
#include "watch/MountWatch.h"
#include "watch/WatchBudget.h"
#include "watch/WatchTree.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct inotify_event;

namespace hv {

struct WatchRead;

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
    /// Never fails: without an inotify instance the watcher starts limited (Limit::instances) and delivers
    /// nothing; a new watcher may get one later, once other programs have let theirs go.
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
    /// The thread: the first walk from the root, then events, mount changes and deliveries until stopped.
    void run(std::optional<std::chrono::system_clock::time_point> changedSince);
    /// Reads and applies the queued events, then settles what they left.
    void readEvents();
    /// Makes the thread's poll return; only m_stopping tells it to end.
    void wakeThread();
    /// The mount table changed: the folders holding mount points that came or went are reported.
    void mountsChanged();
    /// Applies what one event says to the followed folders; what it leaves open is settled with the read.
    void handleEvent(const inotify_event& event, WatchRead& state);
    /// Hands the batch to the handler when it is due.
    void deliverDue();
    /// Hands the changes gathered to the handler now.
    void deliver();

    enum class State : uint8_t { created, running, stopped };
    using Clock = std::chrono::steady_clock;

    const std::string m_root;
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

    // Watcher thread only (the mount table is opened by start(), before the thread).
    MountWatch m_mounts;
    ChangeBatch m_batch;
    /// Lent the inotify descriptor, budget, batch, stopping flag and count above, all declared before it.
    FollowedTree m_followed;
};

} // namespace hv
