// AppModel's saved scans: saving in the background (chained per source), waiting for saves, reopening a
// saved scan, and the all-time total of freed bytes.
#include "model/AppModel.h"

#include "archive/TreeArchive.h"
#include "base/SaturatingAdd.h"
#include "model/LiveUpdater.h"
#include "model/LiveUpdaterHandle.h"
#include "model/PreferenceKeys.h"
#include "model/ReportHandle.h"
#include "model/SaveQueue.h"
#include "model/ScanSettings.h"
#include "platform/BackgroundJob.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/ErrorRecorder.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "platform/ShareSuggestions.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace hv {

namespace {

// The size the report shows: the tree's without the Waste bin's items, also while a report has not taken
// them out yet (a tree that just arrived keeps them as ordinary nodes until its report is made).
uint64_t totalWithoutBin(const FileTree& tree, const std::vector<std::string>& binPaths) {
    std::unordered_set<NodeRef> binned;
    for (const std::string& path : binPaths)
        if (const std::optional<NodeRef> node = LiveUpdater::nodeAtPath(path, tree);
            node && *node != tree.root())
            binned.insert(*node);
    uint64_t total = tree.size(tree.root());
    for (const NodeRef node : binned) {
        // Out of the totals already, or counted with a binned folder above it.
        const std::vector<NodeRef> chain = tree.ancestry(node);
        const bool counted = std::any_of(chain.begin(), chain.end(), [&](NodeRef n) {
            return tree.flags(n).contains(NodeFlags::removed) || (n != node && binned.contains(n));
        });
        if (!counted) total -= std::min(total, tree.size(node));
    }
    return total;
}

constexpr uint64_t congratulatedBytes = 5'000'000'000; // five decimal gigabytes

/// The outcome of reading a saved tree on the pool.
struct LoadOutcome {
    std::unique_ptr<FileTree> tree;
    std::string error;
    /// Parts of the tree were read again from disk: it differs from the saved one.
    bool renewed = false;
};

/// Reads again what is left of the Waste-bin items that an emptying cut short by a quit may have partly
/// removed: an item gone from disk leaves the tree's totals (its node is marked removed, so the bin reports
/// it as no longer existing), a folder still there gets its contents as they are now. An item that cannot
/// be read again stays as it was saved. Returns whether the tree changed.
bool renewUnsettled(FileTree& tree, const std::vector<std::string>& paths,
                    const ContainerAccounting& accounting) {
    const std::string& root = tree.rootPathBytes();
    const std::string prefix = root == "/" ? root : root + "/";
    bool changed = false;
    for (const std::string& path : paths) {
        if (!path.starts_with(prefix)) continue;
        std::vector<std::string> parts;
        for (size_t start = prefix.size(); start <= path.size();) {
            const size_t slash = std::min(path.find('/', start), path.size());
            if (slash > start) parts.push_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        const std::optional<NodeRef> node = tree.lookup(parts);
        if (!node || tree.flags(*node).contains(NodeFlags::removed)) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) changed = tree.remove(*node) > 0 || changed;
            continue;
        }
        if (!S_ISDIR(st.st_mode) || !tree.isDirectory(*node)) continue;
        try {
            const std::unique_ptr<FileTree> fresh =
                DiskScanner(path, scanSettings(path, 1, accounting)).run();
            tree.graft(*fresh, *node);
            changed = true;
        } catch (...) {
            // Left as saved: the next scan or refresh puts it right.
        }
    }
    return changed;
}

/// Why a save failed, for the log: the store's own errors say what they are; running out of memory is
/// never taken for a full disk.
std::string saveFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

BackgroundPool& AppModel::pool() const {
    return m_services.pool ? *m_services.pool : BackgroundPool::shared();
}

void AppModel::chainSave(
    const std::string& sourceId,
    std::function<void(const CancellationToken& cancelled, const CancellationToken& superseded)> work) {
    std::shared_ptr<SaveQueue>& queue = m_saveQueues[sourceId];
    if (!queue) queue = std::make_shared<SaveQueue>(pool());
    const CancellationToken cancelled = m_saveCancels[sourceId];
    const CancellationToken superseded = m_saveSupersedes[sourceId];
    auto finished = std::make_shared<std::promise<void>>();
    const SaveTask task{m_nextSaveSerial++, finished->get_future().share()};
    // The quit waits for its saves, and so does live updates' catch-up after a scan (its refreshes wait for
    // the source's saves): they run at normal priority (a pool the tests gave runs them all).
    const auto updater = m_updaters.find(sourceId);
    const bool catchingUp = updater != m_updaters.end() && updater->second && !updater->second->hasWalked();
    BackgroundPool* urgent =
        (m_quitting || catchingUp) && !m_services.pool ? &BackgroundPool::interactive() : nullptr;
    queue->add(
        [cancelled, superseded, work = std::move(work), finished, model = QPointer<AppModel>(this), sourceId,
         serial = task.serial] {
            try {
                work(cancelled, superseded);
            } catch (...) {
                // A save reports its own failure; nothing else may stop the queue.
            }
            finished->set_value();
            // After whatever the work posted: a waiter sees its outcome.
            postToMain(model, [sourceId, serial](AppModel& m) { m.saveEnded(sourceId, serial); });
        },
        urgent);
    setSaveTask(sourceId, task);
}

void AppModel::saveEnded(const std::string& sourceId, uint64_t serial) {
    const auto it = m_saveWaiters.find(sourceId);
    if (it == m_saveWaiters.end()) return;
    std::vector<std::function<void()>> ready;
    std::erase_if(it->second, [&](auto& waiter) {
        if (waiter.first != serial) return false;
        ready.push_back(std::move(waiter.second));
        return true;
    });
    if (it->second.empty()) m_saveWaiters.erase(it);
    for (std::function<void()>& resume : ready)
        resume();
}

void AppModel::cancelSaves(const std::string& sourceId) {
    if (const auto it = m_saveCancels.find(sourceId); it != m_saveCancels.end()) {
        it->second.cancel();
        m_saveCancels.erase(it);
    }
}

void AppModel::saveScan(const std::shared_ptr<Source>& s) {
    if (!m_remembersScans || !s || !s->state().is(Source::State::Case::scanned)) return;
    const std::shared_ptr<FileTree>& tree = s->state().tree();
    const NodeRef root = tree->root();
    const auto report = m_reports.find(s->id());
    const bool hasReport = report != m_reports.end() && report->second;
    std::vector<std::string> collectedPaths =
        hasReport ? report->second->collectedPaths() : s->pendingCollectedPaths();
    std::vector<std::optional<CollectedStamp>> collectedStamps = SavedScanInfo::stampsFor(
        collectedPaths, hasReport ? report->second->collectedStamps() : s->pendingCollectedStamps());
    // Live updates that have not yet found what changed during the scan (or since the reopened save's own
    // scan began): the tree may lack it, and its next opening checks for it.
    std::optional<std::chrono::system_clock::time_point> checkSince;
    if (const auto updater = m_updaters.find(s->id());
        updater != m_updaters.end() && updater->second && !updater->second->hasWalked())
        checkSince = s->isFromSavedScan() ? s->checkSince() : s->recordedSince();
    SavedScanInfo info{
        .rootPath = s->id(),
        .date = s->scanDate().value_or(m_services.clock->wallNow()),
        .totalBytes = totalWithoutBin(*tree, collectedPaths),
        .nodeCount = uint64_t(tree->descendantCount(root)) + 1,
        .volumeUUID = ScanStore::volumeUUID(s->id(), m_store.uuidDirectory()),
        .restrictedCount = s->restrictedCount(),
        .restrictedPaths = s->restrictedPaths(),
        .fixedSizeMountPoints = s->accounting().fixedSizeMountPoints,
        .otherVolumes = s->accounting().otherVolumes,
        .collectedPaths = std::move(collectedPaths),
        .collectedStamps = std::move(collectedStamps),
        .recordedSince = s->recordedSince(),
        .refreshPaths = report != m_reports.end() && report->second ? report->second->unsettledPaths()
                                                                    : std::vector<std::string>{},
        .checkSince = checkSince,
    };
    s->setSavedInfo(info);
    // The copy is taken here, where the tree may change. The Waste bin's items stay in it as ordinary
    // nodes, so that a reload can put them back into the bin; what an emptying removed stays out.
    std::vector<NodeRef> binned;
    if (report != m_reports.end() && report->second && report->second->shownTree() == tree.get())
        binned = report->second->collectedNodes();
    auto snapshot = std::make_shared<const TreeArchive::Snapshot>(
        std::vector<TreeArchive::Item>{{s->id(), tree.get(), std::move(binned)}});
    chainSave(s->id(), [store = m_store, snapshot, info = std::move(info), source = std::weak_ptr<Source>(s)](
                           const CancellationToken& cancelled, const CancellationToken& superseded) {
        if (cancelled.isCancelled() || superseded.isCancelled()) return;
        try {
            // A later save holds all this one would: it stops and writes nothing.
            if (!store.save(*snapshot, info, [&] { return superseded.isCancelled(); })) {
                return;
            }
        } catch (...) {
            // The store leaves the earlier saved scan in place: the source offers that one again.
            const std::string why = saveFailureText(std::current_exception());
            hvLog("save " + info.rootPath, "failed (" + why + "); the saved scan stays as it was");
            postToMain(source, [info, earlier = store.info(info.rootPath)](Source& s) {
                if (s.savedInfo() == info) s.setSavedInfo(earlier);
            });
            return;
        }
        // Forgotten while it was written: what it wrote goes as well.
        if (cancelled.isCancelled()) store.deleteScan(info.rootPath);
    });
}

void AppModel::waitForSave(const std::string& sourceId, std::function<void()> then) {
    const auto it = m_saveTasks.find(sourceId);
    if (it == m_saveTasks.end()) {
        if (then) then();
        return;
    }
    const SaveTask task = it->second;
    auto afterTask = [sourceId, task, then = std::move(then)](AppModel& model) mutable {
        if (const auto entry = model.m_saveTasks.find(sourceId);
            entry != model.m_saveTasks.end() && entry->second == task)
            model.removeSaveTask(sourceId);
        model.waitForSave(sourceId, std::move(then));
    };
    if (task.isFinished()) {
        // What the save posted back (a failure restores the earlier description) is queued already: run
        // after it.
        postToMain(QPointer<AppModel>(this), std::move(afterTask));
        return;
    }
    // Resumed by the task's end (saveEnded, posted after anything the save posted). Nothing waits on a pool
    // thread: the save may itself still need one to start.
    m_saveWaiters[sourceId].emplace_back(
        task.serial, [model = QPointer<AppModel>(this), afterTask = std::move(afterTask)]() mutable {
            if (model) afterTask(*model);
        });
}

void AppModel::describeBinLater(const std::string& sourceId) {
    m_binsToDescribe.insert(sourceId);
    // From the first change, not the last: a bin filled without pause is still written once a delay.
    if (!m_binDescription.isPending())
        m_binDescription =
            m_services.scheduler->schedule(binDescriptionDelay, [model = QPointer<AppModel>(this)] {
                if (model) model->describeChangedBins();
            });
}

void AppModel::describeChangedBins() {
    m_binDescription.cancel();
    for (const std::string& id : std::exchange(m_binsToDescribe, {})) {
        const std::shared_ptr<Source> s = source(id);
        const auto report = m_reports.find(id);
        if (!s || !s->savedInfo() || !remembersScans() || report == m_reports.end() || !report->second)
            continue;
        SavedScanInfo info = *s->savedInfo();
        // Both at once: a description whose two lists differ in length does not decode.
        info.collectedPaths = report->second->collectedPaths();
        info.collectedStamps =
            SavedScanInfo::stampsFor(info.collectedPaths, report->second->collectedStamps());
        // The report's figure, which the source shows while a deep scan replaces the tree.
        if (const std::shared_ptr<FileTree>& tree = s->state().tree())
            info.totalBytes = tree->size(tree->root());
        s->setSavedInfo(info);
        // Behind the source's running saves, so that none of them writes an older description after it.
        chainSave(id, [store = store(), info = std::move(info)](const CancellationToken& cancelled,
                                                                const CancellationToken& superseded) {
            if (!cancelled.isCancelled() && !superseded.isCancelled()) store.updateInfo(info);
        });
    }
}

void AppModel::saveBeforeQuit(std::chrono::milliseconds bound, std::function<void(bool saved)> then) {
    // Every step is bounded in real time, from here: what the person waits is the quit's bound.
    const auto started = std::chrono::steady_clock::now();
    m_quitting = true;
    // A save still running, perhaps at low priority on a busy machine, gives way to one of the tree as it
    // is after the quit's refresh, so that the quit waits for that one alone, at normal priority.
    auto replaced = std::make_shared<std::map<std::string, uint64_t>>();
    for (const auto& [id, task] : m_saveTasks) {
        const std::shared_ptr<Source> s = source(id);
        if (task.isFinished() || !m_remembersScans || !s || !s->state().is(Source::State::Case::scanned))
            continue;
        m_saveSupersedes[id].cancel();
        m_saveSupersedes.erase(id);
        replaced->emplace(id, task.serial);
    }
    // An emptying ends with the process: what it removed so far is saved (through onDeleted) like the end
    // of any emptying, and what it may still remove is read again at the next launch.
    for (const auto& [id, report] : m_reports)
        if (report) report->settleForQuit(bound / 3);
    struct Wait {
        size_t left = 0;
        std::function<void(bool)> then;
        ScheduledTask timeout;
    };
    auto wait = std::make_shared<Wait>(Wait{0, std::move(then), {}});
    const auto settling =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    wait->timeout = m_services.scheduler->schedule(std::max(bound - settling, std::chrono::milliseconds(0)),
                                                   [weak = std::weak_ptr<Wait>(wait)] {
                                                       if (const std::shared_ptr<Wait> w = weak.lock())
                                                           if (auto then = std::exchange(w->then, nullptr))
                                                               then(false);
                                                   });
    const auto saveAll = [model = QPointer<AppModel>(this), wait, replaced] {
        if (!model || !wait->then) return;
        for (const auto& [id, updater] : model->m_updaters)
            if (updater) (void)updater->persistNow();
        // A source whose save gave way and that no armed save wrote again.
        for (const auto& [id, serial] : *replaced)
            if (const auto it = model->m_saveTasks.find(id);
                it == model->m_saveTasks.end() || it->second.serial == serial)
                model->saveScan(model->source(id));
        model->describeChangedBins();
        std::vector<std::string> pending;
        for (const auto& [id, task] : model->m_saveTasks)
            pending.push_back(id);
        wait->left = pending.size();
        if (pending.empty()) {
            wait->timeout.cancel();
            if (auto then = std::exchange(wait->then, nullptr)) then(true);
            return;
        }
        for (const std::string& id : pending)
            model->waitForSave(id, [wait] {
                if (--wait->left > 0) return;
                wait->timeout.cancel();
                if (auto then = std::exchange(wait->then, nullptr)) then(true);
            });
    };
    // Changes a refresh throttle still holds back are refreshed first, so that the save holds them.
    std::vector<std::shared_ptr<LiveUpdaterHandle>> updaters;
    for (const auto& [id, updater] : m_updaters)
        if (updater) updaters.push_back(updater);
    auto refreshesLeft = std::make_shared<size_t>(updaters.size() + 1);
    const auto refreshed = [refreshesLeft, saveAll] {
        if (--*refreshesLeft == 0) saveAll();
    };
    // Half the bound, in real time: the rest is for the save.
    const auto refreshUntil = started + bound / 2;
    for (const std::shared_ptr<LiveUpdaterHandle>& updater : updaters)
        updater->finishForQuit(refreshed, refreshUntil);
    refreshed();
}

void AppModel::resumeAfterCancelledQuit() {
    m_quitting = false;
    std::vector<std::string> ids;
    for (const auto& [id, updater] : m_updaters)
        ids.push_back(id);
    for (const std::string& id : ids) {
        stopUpdater(id);
        if (const std::shared_ptr<Source> s = source(id)) startLiveUpdates(s);
    }
}

void AppModel::loadSavedScan(const std::shared_ptr<Source>& s) {
    if (!s || !s->savedInfo() || s->isLoadingSaved() || s->state().is(Source::State::Case::scanning)) return;
    // The bin read back with the tree is the one last described.
    if (m_binsToDescribe.contains(s->id())) describeChangedBins();
    const SavedScanInfo described = *s->savedInfo();
    s->setLoadingSaved(true);
    s->setState(Source::State::scanning());
    s->setProgress(std::nullopt);
    const bool trace = traceEnabled();
    if (trace) hvLog("load saved " + described.rootPath, "start");
    const uint64_t generation = m_jobs.begin(s->id());
    const BootClock::time_point started = m_services.clock->monotonicNow();

    // Someone waits for this tree: it runs at normal priority.
    runInBackground(
        BackgroundPool::interactive(), QPointer<AppModel>(this),
        [store = m_store, root = described.rootPath, refresh = described.refreshPaths,
         accounting = ContainerAccounting::restoring(described)] {
            LoadOutcome outcome;
            try {
                outcome.tree = store.loadTree(root);
                if (!refresh.empty()) outcome.renewed = renewUnsettled(*outcome.tree, refresh, accounting);
            } catch (const std::exception& e) {
                outcome.error = e.what();
            } catch (...) {
                outcome.error = "unknown error";
            }
            return outcome;
        },
        [id = s->id(), generation](AppModel& model) { return model.jobs().isCurrent(id, generation); },
        [described, trace, started, source = std::weak_ptr<Source>(s)](AppModel& model, LoadOutcome outcome) {
            const std::shared_ptr<Source> s = source.lock();
            if (outcome.tree) {
                if (trace) {
                    const double seconds =
                        std::chrono::duration<double>(model.services().clock->monotonicNow() - started)
                            .count();
                    char text[64];
                    std::snprintf(text, sizeof text, "done in %.2fs, source alive %d", seconds, s ? 1 : 0);
                    hvLog("load saved " + described.rootPath, text);
                }
                if (!s) return;
                TreeArrival arrival;
                arrival.origin = TreeArrival::Origin::savedScan;
                arrival.tree = std::move(outcome.tree);
                arrival.scanDate = described.date;
                // A description written before the start was kept: its end is the nearest there is.
                arrival.recordedSince = described.recordedSince.value_or(described.date);
                arrival.checkSince = described.checkSince;
                arrival.restrictedCount = described.restrictedCount;
                arrival.restrictedPaths = described.restrictedPaths;
                arrival.accounting = ContainerAccounting::restoring(described);
                arrival.collectedPaths = described.collectedPaths;
                arrival.collectedStamps = described.collectedStamps;
                model.showTree(s, std::move(arrival));
                // Saved again at once, so that the saved scan no longer asks for the items to be read again.
                if (outcome.renewed || !described.refreshPaths.empty()) model.saveScan(s);
                return;
            }
            if (trace) hvLog("load saved " + described.rootPath, "failed " + outcome.error);
            model.services().errors->recordError(QString::fromStdString(outcome.error),
                                                 QStringLiteral("load-saved-scan"));
            if (!s) return;
            s->setLoadingSaved(false);
            //: Error on a volume card
            s->setState(
                Source::State::failed(AppModel::tr("Couldn't open the saved scan. Try again or rescan.")));
        });
}

void AppModel::recordRecovered(uint64_t bytes) {
    if (bytes == 0) return;
    const bool congratulated = bytes >= congratulatedBytes && m_showsCongratulations;
    if (congratulated) setCongratulations(bytes);
    if (!recoveredSince())
        m_services.preferences->setValue(
            PreferenceKeys::recoveredSince,
            QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               m_services.clock->wallNow().time_since_epoch())
                                               .count(),
                                           Qt::UTC));
    const uint64_t total = saturatingAdd(m_recoveredBytes, bytes);
    setRecoveredBytes(total);
    m_services.preferences->setValue(PreferenceKeys::recoveredBytes, double(total));
    m_services.shareSuggestions->didRecover(total, congratulated);
    refreshVolumes();
}

} // namespace hv
