#pragma once

#include "model/FolderRefresh.h"
#include "model/ListingCut.h"
#include "model/LiveUpdaterHandle.h"
#include "model/LiveWatch.h"
#include "model/RefreshRequest.h"
#include "platform/BootClock.h"
#include "platform/ScheduledTask.h"
#include "watch/FileWatcher.h"

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace hv {

class AppModel;
class BackgroundPool;
class Clock;
class FileTree;
class ReportHandle;
class Scheduler;
class Source;

/// Keeps one scanned source's tree current while live updates are on: collects the changed folders the
/// watch reports, maps each to the nearest folder of the tree, throttles folders that change often, lists
/// the chosen folders again in the background (scanning new subfolders), applies the listings on the main
/// thread, tells the source's report model what moved and saves the scan again 30 s later. Pauses itself
/// (stop() alone, staying in AppModel::updaters) when the tree holds too many replaced records.
///
/// Main thread only, except refreshFolders/refreshFolder. Holds the model and the source weakly; AppModel's
/// `updaters` owns it, and a running batch keeps it until its results are applied or discarded. Results
/// computed for a tree that the source no longer shows are discarded.
class LiveUpdater final : public LiveUpdaterHandle, public std::enable_shared_from_this<LiveUpdater> {
public:
    static constexpr std::chrono::milliseconds watcherLatency{1500};
    static constexpr std::chrono::milliseconds flushDelay{2000};
    static constexpr uint64_t replaceLimit = 200'000; ///< most descendants refreshed in replace mode
    static constexpr std::chrono::seconds replaceBaseInterval{120};
    static constexpr std::chrono::seconds shallowBaseInterval{15};
    static constexpr uint64_t nodesPerInterval = 2000;
    static constexpr std::chrono::seconds intervalCap{900};
    static constexpr size_t foldersPerBatch = 300; ///< a batch's first limit; it grows with the backlog
    static constexpr size_t largestBatch = 19'200;
    /// Main-thread time one step of choosing or applying takes before it lets the event loop run.
    static constexpr std::chrono::milliseconds stepBudget{8};
    /// Pending folders below one folder from which that folder is refreshed whole instead (when its
    /// subtree is small enough for replace mode and dense enough in pending folders).
    static constexpr size_t subtreePendingFolders = 32;
    static constexpr uint64_t nodesPerPendingFolder = 64;
    static constexpr size_t throttlePruneSize = 2001;
    static constexpr int subfolderScanWorkers = 4;
    static constexpr int64_t subfolderScanBuffer = 65'536;
    static constexpr uint64_t pauseGarbageLimit = 20'000'000; ///< more replaced records than this pause
    static constexpr std::chrono::milliseconds persistDelay{30'000};
    /// How often the watch is asked whether it ran out of watches, until a report has shown that.
    static constexpr std::chrono::milliseconds limitCheckPeriod{2000};
    /// A watch that got no inotify instance (other programs hold this user's all) is made again this many
    /// times: each retry waits for the next check (limitCheckPeriod) and then 2^n times limitCheckPeriod.
    static constexpr int watchRetries = 5;

    /// What the updater uses besides the model; the factory fills it from the model's services.
    struct Seams {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Scheduler> scheduler;
        BackgroundPool* pool = nullptr;
        LiveWatchMaker makeWatch;
        /// The tree's replaced records (a seam, so the pause can be tested without 20 million records).
        std::function<uint64_t(const FileTree&)> garbageCount;
        /// Whether HV_TRACE is set, read once.
        bool trace = false;
        /// Lists one requested folder in the background; refreshFolder by default (a seam, so that a test
        /// can make a listing slow or never end).
        std::function<std::optional<FolderRefresh>(
            const RefreshRequest&, bool startupDisk,
            const std::map<std::string, uint64_t>& fixedSizeMountPoints,
            std::chrono::system_clock::time_point listedAt, ListingCut* cut)>
            listFolder;
        /// Where the batches someone waits for are listed: the quit's own, and the scan's catch-up (the
        /// chart is not exact until it is in); BackgroundPool::interactive() by default.
        BackgroundPool* waitedPool = nullptr;
    };

    /// Sets the fields up and starts the watch on the source's id (its root path). Cannot fail. Use make().
    LiveUpdater(AppModel& model, const std::shared_ptr<Source>& source, Seams seams);
    /// A started updater (the watch's handler holds it weakly); `watch` false: it watches nothing and only
    /// reads again what refreshSoon asks for.
    [[nodiscard]] static std::shared_ptr<LiveUpdater>
    make(AppModel& model, const std::shared_ptr<Source>& source, Seams seams, bool watch = true);
    ~LiveUpdater() override;
    LiveUpdater(const LiveUpdater&) = delete;
    LiveUpdater& operator=(const LiveUpdater&) = delete;

    /// Stops and drops the watch, cancels the armed flush and save. A running batch still completes.
    void stop() override;
    /// Records changes (paths turned into the root's form, recursive marks merged) and arms the flush 2 s
    /// later unless one is armed. An empty list only arms it. Folders only the watch's check against the
    /// scan found (FolderChange::caughtUp) are chosen at once instead, in batches back to back: they are
    /// the scan's own catch-up, no burst of events for the gathering to merge.
    void enqueue(const std::vector<FileWatcher::Change>& changes);
    /// Turns the pending paths into one batch and starts it in the background (postponed while a batch
    /// runs, the source is not scanned, a deep scan runs or its Waste bin empties). Each pending path is
    /// mapped to its nearest folder once; the folder is kept (following the refreshes that move its record)
    /// until it is refreshed. Folders below one that is rescanned whole go with it; many pending folders in
    /// one small subtree make it rescanned whole. The work is cut into main-thread steps of stepBudget.
    void flush();
    /// Refreshes every pending folder at once, whatever its throttle, and then calls `then` (main thread):
    /// the quit's last refresh before its save. After a running batch when one runs; at once when nothing
    /// is pending. `then` is dropped when the model or source goes.
    void refreshPendingNow(std::function<void()> then) override;
    [[nodiscard]] bool hasWalked() const override { return m_walked; }
    /// See LiveUpdaterHandle: the watch is stopped at once, so that a disk that keeps changing cannot keep
    /// the quit waiting; what it reported up to then is refreshed in one batch, listed at normal priority.
    /// A batch still listing (chosen before the quit, at low priority) is cut at once: what it listed is
    /// applied, the rest goes into the quit's batch. The quit's batch is chosen and listed within the first
    /// two thirds of the time left until `until` (steady clock) and applied within the rest; what did not
    /// fit stays in the tree as last read. A listing cut short is applied only in whole rename groups (the
    /// folders that one rename left and entered), so that nothing is counted twice or nowhere. `then` comes
    /// by `until` at the latest, even when a listing hangs (its results are then dropped).
    void finishForQuit(std::function<void()> then, std::chrono::steady_clock::time_point until) override;
    /// Arms the save 30 s later unless one is armed (or was cancelled by stop()).
    void schedulePersist();
    /// Saves at once when a save is armed (the quit, or a Waste-bin change that must not pair with an
    /// older archive); see LiveUpdaterHandle.
    bool persistNow() override;
    /// Queues the folders as changed (not recursively).
    void refreshSoon(const std::vector<std::string>& paths, bool whole = false) override;

    // ---- pure helpers (tests) ----
    /// `path` in the form of `root` when it lies at or below `canonicalRoot`; otherwise unchanged.
    [[nodiscard]] static std::string toRootForm(const std::string& path, const std::string& root,
                                                const std::string& canonicalRoot);
    /// The node whose path is exactly `path`; none when it is not in the tree.
    [[nodiscard]] static std::optional<NodeRef> nodeAtPath(const std::string& path, const FileTree& tree);
    /// The request that lists `folder` (at `path`) of `tree` again: in replace mode every subfolder is
    /// scanned anew; otherwise only those the tree does not hold as the same object. With the report that
    /// shows the tree, the bin items in the folder are checked against the objects collected.
    [[nodiscard]] static RefreshRequest requestFor(const FileTree& tree, NodeRef folder,
                                                   const std::string& path, bool replace,
                                                   const ReportHandle* report = nullptr);
    /// The throttle interval of a folder refreshed in replace mode (n = descendants) or shallow (n =
    /// children).
    [[nodiscard]] static std::chrono::seconds refreshInterval(bool replace, uint64_t n);
    /// Lists the requested folders and scans their new subfolders, in request order; folders that cannot
    /// be listed give no result. Touches no live tree; any thread.
    [[nodiscard]] static std::vector<FolderRefresh>
    refreshFolders(const std::vector<RefreshRequest>& requests, bool startupDisk,
                   const std::map<std::string, uint64_t>& fixedSizeMountPoints);
    /// One of them; `listedAt` (ObjectStamp::birthDivide, before the listing began) goes with it. When
    /// `cut` is cut meanwhile, the result may be incomplete and the caller must drop it.
    [[nodiscard]] static std::optional<FolderRefresh>
    refreshFolder(const RefreshRequest& request, bool startupDisk,
                  const std::map<std::string, uint64_t>& fixedSizeMountPoints,
                  std::chrono::system_clock::time_point listedAt, ListingCut* cut = nullptr);
    /// Groups the requests of a batch by the renames they share (`moves[i]`: the rename cookies of request
    /// i): the group of each request, numbered from 0. A rename's two folders are always in one group.
    [[nodiscard]] static std::vector<size_t> renameGroups(const std::vector<std::vector<uint32_t>>& moves);

    // ---- state (tests) ----
    /// The pending paths, with their recursive marks.
    [[nodiscard]] std::map<std::string, bool> pending() const;
    [[nodiscard]] bool isApplying() const { return m_isApplying; }
    /// Whether a flush is still choosing its batch, a step at a time.
    [[nodiscard]] bool isChoosing() const { return m_choice != nullptr; }
    [[nodiscard]] bool isWatching() const { return m_watch != nullptr; }
    /// The watch; null after stop().
    [[nodiscard]] const LiveWatch* watch() const { return m_watch.get(); }
    [[nodiscard]] bool isFlushArmed() const { return m_flushTask && m_flushTask->isPending(); }
    [[nodiscard]] bool isPersistArmed() const { return m_persistTask && m_persistTask->isPending(); }
    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] const std::string& canonicalRoot() const { return m_canonicalRoot; }
    /// The requests of the last batch started.
    [[nodiscard]] const std::vector<RefreshRequest>& lastBatch() const;
    /// Batches whose results were applied.
    [[nodiscard]] uint64_t appliedBatches() const { return m_appliedBatches; }
    /// Main-thread time of the last flush's choice of folders and of the last apply, all steps summed
    /// (benchmarks).
    [[nodiscard]] std::chrono::nanoseconds lastChooseTime() const { return m_lastChooseTime; }
    [[nodiscard]] std::chrono::nanoseconds lastApplyTime() const { return m_lastApplyTime; }
    /// The longest single main-thread step so far (benchmarks).
    [[nodiscard]] std::chrono::nanoseconds longestStep() const { return m_longestStep; }
    /// Folders a batch may hold now.
    [[nodiscard]] size_t batchLimit() const { return m_batchLimit; }

private:
    /// A pending path's recursive mark, the watch deliveries that reported it and the renames (by cookie)
    /// that took an entry out of it or brought one in.
    struct Mark {
        bool recursive = false;
        /// Something happened to it or someone asked for it; false while only the watch's catch-up with the
        /// scan reported it, whose refresh counts against no throttle.
        bool heard = false;
        std::vector<uint64_t> deliveries;
        std::vector<uint32_t> moves;
        void merge(bool r, const std::vector<uint64_t>& more, const std::vector<uint32_t>& moreMoves,
                   bool wasHeard = true);
        void merge(const Mark& other) { merge(other.recursive, other.deliveries, other.moves, other.heard); }
    };
    /// The pending paths that lead to one folder of the tree.
    struct Group {
        bool recursive = false; ///< a path naming the folder itself asked for its whole subtree
        std::vector<std::pair<std::string, Mark>> paths;
        [[nodiscard]] uint64_t lastDelivery() const;
        /// Whether a path of it was heard (Mark::heard).
        [[nodiscard]] bool heard() const;
    };
    /// A folder listed beside a batch: applied only when its entries changed as well.
    struct Standby {
        RefreshRequest request;
        std::set<std::string> names; ///< its children's names when chosen
    };
    struct Choice;

    void start();
    /// Starts choosing a batch (see flush()); `caughtUpOnly`: of the folders no change was heard for.
    void choose(bool caughtUpOnly);
    /// Posts the flush whose gathering ended while a choice or batch ran, else a choice of the caught-up
    /// folders when some wait; nothing while a choice or batch runs (those call it as they end).
    void chooseSoon();
    /// One main-thread step of choosing the batch; posts the next step or starts the batch.
    void chooseStep();
    /// Whether the source can take a batch now (see flush()); postpones the flush when not.
    [[nodiscard]] std::shared_ptr<FileTree> treeForFlush();
    /// Maps `path` to its nearest folder and files it under that folder's group.
    void resolve(const std::string& path, const Mark& mark, const FileTree& tree);
    /// What a batch's background listing hands back.
    struct Listed;
    /// `waited`: listed on the waited-for pool (Seams::waitedPool) rather than at low priority.
    void startBatch(bool waited, std::vector<RefreshRequest> batch, std::vector<std::set<std::string>> names,
                    std::vector<Standby> standby, std::vector<std::vector<uint32_t>> moves,
                    const std::shared_ptr<FileTree>& tree);
    /// Keeps, of a listing cut short, the results of the rename groups listed whole; the rest is pending
    /// again.
    void keepWholeGroups(Listed& listed);
    /// Marks where the apply may stop at the quit's deadline: between results of different rename groups.
    void markStops();
    /// The quit's deadlines on the steady clock: the listing is cut, and a batch still listing is dropped.
    void quitListingDue();
    void quitRefreshDue();
    /// Stops waiting for the running batch's listing: it is cut, and its results are let go when they come.
    void dropListing();
    /// Calls the waiting `then`s of refreshPendingNow / finishForQuit.
    void answerRefreshed();
    /// One main-thread step of applying results; posts the next step or finishes.
    void applyStep();
    void finishApply();
    /// Hands the applied (or discarded) results to the pool, which frees their scanned trees there.
    void releaseResults();
    /// Frees `spent` (results and their scanned trees) on the pool, or keeps it while the app quits.
    void letGo(std::shared_ptr<void> spent);
    /// Moves the groups of refs a refresh moved (one simultaneous substitution).
    void followRemap(const std::unordered_map<NodeRef, NodeRef>& remap);
    void noteStep(std::chrono::steady_clock::time_point started);
    [[nodiscard]] bool hasPending() const { return !m_unresolved.empty() || !m_groups.empty(); }
    void arm(ScheduledTask& task, std::chrono::milliseconds delay, void (LiveUpdater::*step)());
    void applyRefreshResults(Listed listed);
    /// The armed save: saves the scan again (nothing once the model or the source is gone).
    void persist();
    void checkWatchLimit();
    /// Makes the watch again after it got no inotify instance.
    void retryWatch();
    /// The source's report model when it shows `tree`; null otherwise.
    [[nodiscard]] std::shared_ptr<ReportHandle> reportOf(const Source& source, const FileTree& tree) const;
    [[nodiscard]] std::shared_ptr<Source> liveSource() const;

    QPointer<AppModel> m_model;
    std::weak_ptr<Source> m_source;
    Seams m_seams;
    std::unique_ptr<LiveWatch> m_watch;
    /// Pending paths not yet mapped to a folder.
    std::map<std::string, Mark> m_unresolved;
    /// Deliveries of the watch so far.
    uint64_t m_deliveries = 0;
    /// The standby folders of the running batch that are applied, and the delivery it started after.
    std::vector<std::string> m_standbyApplied;
    uint64_t m_batchDelivery = 0;
    BootClock::time_point m_batchChosenAt;
    /// Pending paths by the folder they lead to, in m_groupsTree.
    std::unordered_map<NodeRef, Group> m_groups;
    const FileTree* m_groupsTree = nullptr;
    std::unique_ptr<Choice> m_choice;
    /// The running batch's results, applied a step at a time, and the request each answers.
    std::vector<FolderRefresh> m_results;
    std::vector<size_t> m_resultRequests;
    size_t m_nextResult = 0;
    int64_t m_visible = 0;
    bool m_ignoreThrottle = false;
    std::vector<std::function<void()>> m_whenRefreshed;
    size_t m_batchLimit = foldersPerBatch;
    bool m_batchOverBudget = false;
    std::optional<ScheduledTask> m_flushTask;
    /// Caught-up folders wait for a choice of their own; the armed flush came while a choice or batch ran;
    /// chooseSoon() has posted its call.
    bool m_catchUpWaiting = false;
    bool m_flushDue = false;
    bool m_choosePosted = false;
    /// stop() was called: nothing is chosen on its own any more.
    bool m_stopped = false;
    std::optional<ScheduledTask> m_persistTask;
    std::optional<ScheduledTask> m_limitTask;
    std::optional<ScheduledTask> m_retryTask;
    int m_watchRetries = 0;
    /// A check found the watch's first walk ended; one after it too: what it found has come (kept once the
    /// watch is stopped, as by the quit).
    bool m_walkEnded = false;
    bool m_walked = false;
    /// From when a watch made again finds what changed: the scan's start, else the first failed start.
    std::optional<std::chrono::system_clock::time_point> m_watchSince;
    bool m_isApplying = false;
    /// finishForQuit() was called; its own batch has been chosen.
    bool m_quitting = false;
    bool m_quitBatchChosen = false;
    /// The quit's deadlines: its batch is listed by the first, applied by the second.
    std::optional<std::chrono::steady_clock::time_point> m_quitListUntil;
    std::optional<std::chrono::steady_clock::time_point> m_quitApplyUntil;
    /// The running batch is listing in the background; its cut, its rename cookies (requests, then standby)
    /// and its number (results of a batch dropped meanwhile are discarded).
    bool m_listing = false;
    std::shared_ptr<ListingCut> m_batchCut;
    std::vector<std::vector<uint32_t>> m_batchMoves;
    uint64_t m_batchSerial = 0;
    /// Per result of the batch being applied: whether the apply may stop before it (the quit's deadline).
    std::vector<bool> m_stopBefore;
    /// Numbers the apply's waits for a save: a wait the quit went past no longer resumes it.
    uint64_t m_saveWait = 0;
    /// What the quit let go (see letGo).
    std::vector<std::shared_ptr<void>> m_quitSpent;
    bool m_waitingForSave = false;
    std::string m_root;
    std::string m_canonicalRoot;
    std::unordered_map<std::string, BootClock::time_point> m_lastRefresh;

    /// The tree the running batch was made for, and the updater itself while it runs.
    std::weak_ptr<FileTree> m_batchTree;
    std::shared_ptr<LiveUpdater> m_selfWhileApplying;
    /// Shared with the batch's background job: a copy of a wide folder's known names is no main-thread work.
    std::shared_ptr<const std::vector<RefreshRequest>> m_lastBatch;
    uint64_t m_appliedBatches = 0;
    std::chrono::nanoseconds m_lastChooseTime{0};
    std::chrono::nanoseconds m_lastApplyTime{0};
    std::chrono::nanoseconds m_longestStep{0};
    /// The report that was told that live updates cover only part of the folder.
    std::weak_ptr<ReportHandle> m_limitNoticeShownTo;
    FileWatcher::Limit m_limitNoticeShown = FileWatcher::Limit::none;
};

} // namespace hv
