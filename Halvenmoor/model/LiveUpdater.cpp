#include "model/LiveUpdater.h"

#include "model/AppModel.h"
#include "model/ReportHandle.h"
#include "model/Source.h"
#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/ErrorRecorder.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "scan/DirectoryReader.h"
#include "scan/DiskScanner.h"
#include "scan/ScanOptions.h"
#include "tree/FileTree.h"

#include <QCoreApplication>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace hv {

namespace {

std::string canonicalForm(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

/// The path without its last component ("/a" gives "/").
std::string parentPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

/// The bytes each child of `folder` adds to its total, by name (a child in the Waste bin adds none).
std::unordered_map<std::string, uint64_t> countedChildren(const FileTree& tree, NodeRef folder) {
    std::unordered_map<std::string, uint64_t> sizes;
    for (const NodeRef child : tree.children(folder))
        if (!tree.flags(child).contains(NodeFlags::removed)) sizes[tree.name(child)] = tree.size(child);
    return sizes;
}

/// How many bytes moved on the rings between two countings of one folder's children: every child's change,
/// whether it kept its node, came in new (a new or moved-in folder arrives with its scanned contents, which
/// the folder's own size change leaves out) or was replaced by a fresh scan.
uint64_t changedBytes(const std::unordered_map<std::string, uint64_t>& before,
                      const std::unordered_map<std::string, uint64_t>& after) {
    uint64_t changed = 0;
    for (const auto& [name, size] : after) {
        const auto old = before.find(name);
        const uint64_t was = old == before.end() ? 0 : old->second;
        changed += size > was ? size - was : was - size;
    }
    for (const auto& [name, size] : before)
        if (!after.contains(name)) changed += size;
    return changed;
}

} // namespace

LiveUpdater::LiveUpdater(AppModel& model, const std::shared_ptr<Source>& source, Seams seams)
    : m_model(&model), m_source(source), m_seams(std::move(seams)), m_root(source->id()),
      m_canonicalRoot(canonicalForm(m_root)) {
    if (!m_seams.pool) m_seams.pool = &BackgroundPool::shared();
    if (!m_seams.makeWatch) m_seams.makeWatch = makeInotifyWatch;
    if (!m_seams.garbageCount)
        m_seams.garbageCount = [](const FileTree& tree) { return tree.garbageNodeCount(); };
}

std::shared_ptr<LiveUpdater> LiveUpdater::make(AppModel& model, const std::shared_ptr<Source>& source,
                                               Seams seams) {
    auto updater = std::make_shared<LiveUpdater>(model, source, std::move(seams));
    updater->start();
    return updater;
}

LiveUpdater::~LiveUpdater() {
    if (m_watch) m_watch->stop();
}

void LiveUpdater::start() {
    std::weak_ptr<LiveUpdater> weak = weak_from_this();
    // The handler runs on the watch's thread: it only hands the changes to the main thread.
    m_watch = m_seams.makeWatch(m_root, watcherLatency, [weak](std::vector<FileWatcher::Change> changes) {
        postToMain(weak, [changes = std::move(changes)](LiveUpdater& u) { u.enqueue(changes); });
    });
    arm(m_limitTask.emplace(), limitCheckPeriod, &LiveUpdater::checkWatchLimit);
}

void LiveUpdater::arm(ScheduledTask& task, std::chrono::milliseconds delay, void (LiveUpdater::*step)()) {
    std::weak_ptr<LiveUpdater> weak = weak_from_this();
    task = m_seams.scheduler->schedule(delay, [weak, step] {
        if (const std::shared_ptr<LiveUpdater> self = weak.lock()) ((*self).*step)();
    });
}

void LiveUpdater::stop() {
    if (m_watch) {
        m_watch->stop();
        m_watch.reset();
    }
    if (m_flushTask) m_flushTask->cancel();
    if (m_persistTask) m_persistTask->cancel();
    if (m_limitTask) m_limitTask->cancel();
}

// ---- collecting changes ----------------------------------------------------------------------------------

std::string LiveUpdater::toRootForm(const std::string& path, const std::string& root,
                                    const std::string& canonicalRoot) {
    if (canonicalRoot == root) return path;
    const bool below = path.size() > canonicalRoot.size() &&
                       path.compare(0, canonicalRoot.size(), canonicalRoot) == 0 &&
                       path[canonicalRoot.size()] == '/';
    if (path != canonicalRoot && !below) return path;
    return root + path.substr(canonicalRoot.size());
}

void LiveUpdater::enqueue(const std::vector<FileWatcher::Change>& changes) {
    for (const FileWatcher::Change& change : changes) {
        bool& recursive = m_pending[toRootForm(change.path, m_root, m_canonicalRoot)];
        recursive = recursive || change.recursive;
    }
    if (!changes.empty() && m_seams.trace)
        hvLog("live", std::to_string(changes.size()) + " changes queued (" + changes.front().path + "…)");
    if (!m_flushTask || !m_flushTask->isPending()) {
        m_flushTask.emplace();
        arm(*m_flushTask, flushDelay, &LiveUpdater::flush);
    }
}

// ---- choosing the folders --------------------------------------------------------------------------------

std::optional<NodeRef> LiveUpdater::nodeAtPath(const std::string& path, const FileTree& tree) {
    const std::string rootPath = tree.rootPath();
    if (path == rootPath) return tree.root();
    const std::string prefix = rootPath == "/" ? "/" : rootPath + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::vector<std::string> components;
    size_t start = prefix.size();
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return tree.lookup(components);
}

std::chrono::seconds LiveUpdater::refreshInterval(bool replace, uint64_t n) {
    const std::chrono::seconds base = replace ? replaceBaseInterval : shallowBaseInterval;
    const uint64_t multiplier = n < nodesPerInterval ? 1 : n / nodesPerInterval;
    // Compared before multiplying, so no count can overflow.
    if (multiplier > uint64_t(intervalCap / base)) return intervalCap;
    return std::min(base * int64_t(multiplier), std::chrono::seconds(intervalCap));
}

std::shared_ptr<Source> LiveUpdater::liveSource() const {
    return m_source.lock();
}

std::shared_ptr<ReportHandle> LiveUpdater::reportOf(const Source& source, const FileTree& tree) const {
    if (!m_model) return nullptr;
    const auto it = m_model->reports().find(source.id());
    if (it == m_model->reports().end() || !it->second || it->second->shownTree() != &tree) return nullptr;
    return it->second;
}

void LiveUpdater::flush() {
    m_flushTask.reset();
    const std::shared_ptr<Source> source = liveSource();
    const bool scanned = source && source->state().is(Source::State::Case::scanned);
    if (m_isApplying || !m_model || !scanned || source->adminActivity()) {
        if (m_seams.trace)
            hvLog("live", "flush postponed (applying " + std::to_string(int(m_isApplying)) + ", source " +
                              std::to_string(int(bool(source))) + ", tree " + std::to_string(int(scanned)) +
                              ")");
        if (!m_pending.empty()) enqueue({});
        return;
    }
    const std::shared_ptr<FileTree> tree = source->state().tree();
    if (const auto it = m_model->reports().find(source->id());
        it != m_model->reports().end() && it->second && it->second->isDeleting()) {
        // The Waste bin is counting down or deleting: the tree must hold still until it is done.
        enqueue({});
        return;
    }

    const auto chooseStart = std::chrono::steady_clock::now();
    const BootClock::time_point now = m_seams.clock->monotonicNow();
    const std::string rootPath = tree->rootPath();
    std::unordered_set<std::string> visited;
    std::map<std::string, bool> kept; // deferred, and (at the cap) not reached
    std::vector<RefreshRequest> batch;
    const size_t pendingCount = m_pending.size();
    const std::string firstPending = m_pending.empty() ? "-" : m_pending.begin()->first;

    for (const auto& [path, recursive] : m_pending) {
        if (batch.size() >= foldersPerBatch) {
            // No change is lost at the cap: what the batch could not take waits for the next flush.
            bool& keep = kept[path];
            keep = keep || recursive;
            continue;
        }
        if (path.size() < rootPath.size()) continue;
        // The nearest folder of the tree at or above the path.
        const std::optional<NodeRef> node = [&]() -> std::optional<NodeRef> {
            for (std::string candidate = path;;) {
                if (const auto found = nodeAtPath(candidate, *tree);
                    found && (tree->isDirectory(*found) || *found == tree->root()))
                    return found;
                if (candidate == rootPath || candidate == "/") return std::nullopt;
                candidate = parentPath(candidate);
                if (candidate.size() < rootPath.size()) return std::nullopt;
            }
        }();
        if (!node) continue;
        const NodeFlags flags = tree->flags(*node);
        if (flags.contains(NodeFlags::mountPoint) || flags.contains(NodeFlags::otherVolume) ||
            flags.contains(NodeFlags::removed))
            continue;
        const std::string folder = tree->path(*node);
        if (!visited.insert(folder).second) continue;

        const uint64_t descendants = tree->descendantCount(*node);
        const bool replace = recursive && descendants <= replaceLimit;
        const FileTree::Children children = tree->children(*node);
        const std::chrono::seconds interval =
            refreshInterval(replace, replace ? descendants : children.size());
        if (const auto last = m_lastRefresh.find(folder);
            last != m_lastRefresh.end() && now - last->second < interval) {
            bool& keep = kept[path];
            keep = keep || recursive;
            visited.erase(folder);
            continue;
        }
        m_lastRefresh[folder] = now;
        batch.push_back(requestFor(*tree, *node, folder, replace));
    }

    if (m_seams.trace)
        hvLog("live", std::to_string(pendingCount) + " pending paths → " + std::to_string(batch.size()) +
                          " folders (root " + rootPath + ", first " + firstPending + ")");
    m_pending = std::move(kept);
    m_lastChooseTime = std::chrono::steady_clock::now() - chooseStart;
    if (m_lastRefresh.size() >= throttlePruneSize)
        std::erase_if(m_lastRefresh, [&](const auto& entry) { return now - entry.second >= intervalCap; });
    if (!m_pending.empty()) enqueue({});
    if (batch.empty()) return;

    m_isApplying = true;
    m_lastBatch = batch;
    m_batchTree = tree;
    m_selfWhileApplying = shared_from_this();
    const bool startupDisk = rootPath == "/";
    std::weak_ptr<LiveUpdater> weak = weak_from_this();
    BackgroundPool& pool = *m_seams.pool;
    pool.run([weak, batch = std::move(batch), startupDisk,
              fixed = source->accounting().fixedSizeMountPoints]() mutable {
        auto results =
            std::make_shared<std::vector<FolderRefresh>>(refreshFolders(batch, startupDisk, fixed));
        postToMain(weak, [results](LiveUpdater& self) {
            const QPointer<AppModel> model = self.m_model;
            const std::shared_ptr<Source> source = self.liveSource();
            if (!model || !source) {
                self.m_isApplying = false;
                self.m_selfWhileApplying.reset();
                return;
            }
            // Saves read the tree in the background: the refresh waits until the source's saves are done.
            std::weak_ptr<LiveUpdater> weakSelf = self.weak_from_this();
            model->waitForSave(source->id(), [weakSelf, results] {
                if (const std::shared_ptr<LiveUpdater> u = weakSelf.lock())
                    u->applyRefreshResults(std::move(*results));
            });
        });
    });
}

// ---- the background part ---------------------------------------------------------------------------------

RefreshRequest LiveUpdater::requestFor(const FileTree& tree, NodeRef folder, const std::string& path,
                                       bool replace) {
    RefreshRequest request{.path = path, .replace = replace, .knownNames = {}, .device = tree.device()};
    if (!replace)
        for (const NodeRef child : tree.children(folder))
            request.knownNames.emplace(tree.nameBytes(child), tree.record(child).inode);
    return request;
}

std::optional<FolderRefresh>
LiveUpdater::refreshFolder(const RefreshRequest& request, bool startupDisk,
                           const std::map<std::string, uint64_t>& fixedSizeMountPoints) {
    std::optional<DirectoryListing> listing = DirectoryReader::list(request.path, startupDisk);
    if (!listing) return std::nullopt;
    FolderRefresh result{.path = request.path, .replace = request.replace, .listing = {}, .newSubtrees = {}};
    for (const DirectoryEntry& entry : listing->entries) {
        if (!entry.isDirectory || entry.isMountPoint) continue;
        // A known folder keeps its subtree while it is the object recorded, by the rule of applyListing.
        if (const auto known = request.knownNames.find(entry.name); known != request.knownNames.end()) {
            const uint64_t inode = request.device != 0 && entry.device == request.device ? entry.inode : 0;
            if (inode == 0 || known->second == 0 || inode == known->second) continue;
        }
        try {
            DiskScanner scanner(childPath(request.path, entry.name),
                                ScanOptions({.workerCount = subfolderScanWorkers,
                                             .bufferSize = subfolderScanBuffer,
                                             .crossMountPoints = false,
                                             .fixedSizeMountPoints = fixedSizeMountPoints,
                                             .startupDisk = startupDisk}));
            result.newSubtrees[entry.name] = std::shared_ptr<FileTree>(scanner.run());
        } catch (...) {
            // The listing keeps the entry; the folder then arrives without its contents.
        }
    }
    result.listing = std::move(*listing);
    return result;
}

std::vector<FolderRefresh>
LiveUpdater::refreshFolders(const std::vector<RefreshRequest>& requests, bool startupDisk,
                            const std::map<std::string, uint64_t>& fixedSizeMountPoints) {
    std::vector<FolderRefresh> results;
    for (const RefreshRequest& request : requests)
        if (std::optional<FolderRefresh> r = refreshFolder(request, startupDisk, fixedSizeMountPoints))
            results.push_back(std::move(*r));
    return results;
}

// ---- applying --------------------------------------------------------------------------------------------

void LiveUpdater::applyRefreshResults(std::vector<FolderRefresh> results) {
    // Released on return, on the main thread: the batch no longer needs the updater.
    const std::shared_ptr<LiveUpdater> keepAlive = std::move(m_selfWhileApplying);
    const std::shared_ptr<Source> source = liveSource();
    const std::shared_ptr<FileTree> tree = m_batchTree.lock();
    m_batchTree.reset();
    if (!m_model || !source || !source->state().is(Source::State::Case::scanned) || !tree ||
        source->state().tree() != tree) {
        m_isApplying = false;
        return;
    }
    // The report is looked up now, not when the batch started: one made meanwhile holds references too.
    const auto applyStart = std::chrono::steady_clock::now();
    const std::shared_ptr<ReportHandle> report = reportOf(*source, *tree);

    int64_t visible = 0;
    for (const FolderRefresh& r : results) {
        std::optional<NodeRef> node;
        if (report) node = report->nodeAtPath(r.path);
        if (!node) node = nodeAtPath(r.path, *tree);
        if (!node || (!tree->isDirectory(*node) && *node != tree->root())) continue;
        FileTree::SubtreeMap subtrees;
        for (const auto& [name, subtree] : r.newSubtrees)
            subtrees.emplace(name, subtree.get());
        std::unordered_map<std::string, uint64_t> before;
        if (report) before = countedChildren(*tree, *node);
        RefreshResult result;
        try {
            result = tree->applyListing(r.listing, *node, subtrees, r.replace);
        } catch (const std::exception& e) {
            // A store limit: the folder stays as it was.
            hvLog("live", std::string("cannot refresh ") + r.path + ": " + e.what());
            continue;
        }
        if (report) {
            report->applyRefresh(result.remap, result.dropped);
            const NodeRef focus = report->focus();
            const std::vector<NodeRef> nodeAncestry = tree->ancestry(*node);
            bool isVisible = std::find(nodeAncestry.begin(), nodeAncestry.end(), focus) != nodeAncestry.end();
            if (!isVisible && tree->isAttached(focus)) {
                const std::vector<NodeRef> focusAncestry = tree->ancestry(focus);
                isVisible =
                    std::find(focusAncestry.begin(), focusAncestry.end(), *node) != focusAncestry.end();
            }
            if (isVisible) visible += int64_t(changedBytes(before, countedChildren(*tree, *node)));
        }
    }
    const uint64_t garbage = m_seams.garbageCount(*tree);
    if (m_seams.trace)
        hvLog("live", "refreshed " + std::to_string(results.size()) + " folders, visible change " +
                          std::to_string(visible) + " bytes, " + std::to_string(garbage) + " replaced nodes");
    ++m_appliedBatches;
    if (garbage > pauseGarbageLimit) {
        hvLog("live", "pausing live updates for " + source->id() + " (" + std::to_string(garbage) +
                          " replaced nodes in memory); a rescan resumes them");
        if (const auto& errors = m_model->services().errors)
            errors->breadcrumb(QStringLiteral("Live updates paused: %1 replaced nodes").arg(garbage));
        stop();
        if (report)
            report->showNotice(QCoreApplication::translate(
                "LiveUpdater", "Live updates paused to save memory. Rescan to resume them.",
                "Notice when a long-running scan stops following file changes"));
    }
    m_model->refreshVolumes();
    if (report) report->treeDidChange(uint64_t(visible));
    schedulePersist();
    m_isApplying = false;
    m_lastApplyTime = std::chrono::steady_clock::now() - applyStart;
}

void LiveUpdater::refreshSoon(const std::vector<std::string>& paths) {
    std::vector<FileWatcher::Change> changes;
    for (const std::string& path : paths)
        changes.push_back({path, false});
    enqueue(changes);
}

void LiveUpdater::schedulePersist() {
    if (m_persistTask) return;
    arm(m_persistTask.emplace(), persistDelay, &LiveUpdater::persist);
}

bool LiveUpdater::persistNow() {
    if (!isPersistArmed()) return false;
    m_persistTask->cancel();
    persist();
    return true;
}

void LiveUpdater::persist() {
    const std::shared_ptr<Source> source = liveSource();
    if (!m_model || !source) return;
    m_persistTask.reset();
    m_model->saveScan(source);
}

// ---- running out of watches ------------------------------------------------------------------------------

void LiveUpdater::checkWatchLimit() {
    m_limitTask.reset();
    if (!m_watch) return;
    const std::shared_ptr<Source> source = liveSource();
    if (m_watch->limit() != FileWatcher::Limit::none && source && m_model &&
        source->state().is(Source::State::Case::scanned)) {
        const std::shared_ptr<ReportHandle> report = reportOf(*source, *source->state().tree());
        if (report && m_limitNoticeShownTo.lock() != report) {
            // The watcher has written its line; the person looking at the report learns it here.
            report->showNotice(QCoreApplication::translate(
                "LiveUpdater",
                "Live updates follow only part of this folder: the system's limit of watched folders is "
                "reached. Raise fs.inotify.max_user_watches to follow all of it.",
                "Notice when the system cannot watch every folder of a scan for changes"));
            m_limitNoticeShownTo = report;
        }
    }
    m_limitTask.emplace();
    arm(*m_limitTask, limitCheckPeriod, &LiveUpdater::checkWatchLimit);
}

} // namespace hv
