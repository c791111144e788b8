#include "model/LiveUpdater.h"

#include "delete/ObjectStamp.h"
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
#include <QTimer>
#include <cstdlib>
#include <fcntl.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hv {

namespace {

std::string canonicalForm(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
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

/// Whether a folder's fresh listing names other entries than `names`.
bool changedEntries(const DirectoryListing& listing, const std::set<std::string>& names) {
    if (listing.entries.size() != names.size()) return true;
    return std::any_of(listing.entries.begin(), listing.entries.end(),
                       [&](const DirectoryEntry& e) { return !names.contains(e.name); });
}

} // namespace

LiveUpdater::LiveUpdater(AppModel& model, const std::shared_ptr<Source>& source, Seams seams)
    : m_model(&model), m_source(source), m_seams(std::move(seams)), m_root(source->id()),
      m_canonicalRoot(canonicalForm(m_root)) {
    if (!m_seams.pool) m_seams.pool = &BackgroundPool::shared();
    if (!m_seams.makeWatch) m_seams.makeWatch = makeInotifyWatch;
    if (!m_seams.garbageCount)
        m_seams.garbageCount = [](const FileTree& tree) { return tree.garbageNodeCount(); };
    if (!m_seams.listFolder) m_seams.listFolder = refreshFolder;
    if (!m_seams.waitedPool) m_seams.waitedPool = &BackgroundPool::interactive();
}

std::shared_ptr<LiveUpdater> LiveUpdater::make(AppModel& model, const std::shared_ptr<Source>& source,
                                               Seams seams, bool watch) {
    auto updater = std::make_shared<LiveUpdater>(model, source, std::move(seams));
    if (watch) updater->start();
    return updater;
}

LiveUpdater::~LiveUpdater() {
    if (m_watch) m_watch->stop();
    if (!m_quitSpent.empty())
        m_seams.pool->run([spent = std::move(m_quitSpent)]() mutable { spent.clear(); });
}

void LiveUpdater::start() {
    std::weak_ptr<LiveUpdater> weak = weak_from_this();
    // The handler runs on the watch's thread: it only hands the changes to the main thread.
    FileWatcher::Handler handler = [weak](std::vector<FileWatcher::Change> changes) {
        postToMain(weak, [changes = std::move(changes)](LiveUpdater& u) { u.enqueue(changes); });
    };
    // A scanned tree is followed from its scan's start: what changed in a folder after its listing, before
    // its watch, is found by the watch. A saved scan's tree is followed from now on, but when it was saved
    // before that was found: then from its scan's start.
    std::optional<std::chrono::system_clock::time_point> since = m_watchSince;
    if (const std::shared_ptr<Source> source = m_source.lock(); !since && source)
        since = source->isFromSavedScan() ? source->checkSince() : source->recordedSince();
    m_watch = m_seams.makeWatch(m_root, watcherLatency, std::move(handler), since);
    // Without an instance nothing is followed until a watch made again gets one; that one finds what changed
    // meanwhile.
    if (!m_watchSince && m_watch->limit() == FileWatcher::Limit::instances)
        m_watchSince = since ? *since : ObjectStamp::birthDivide();
    arm(m_limitTask.emplace(), limitCheckPeriod, &LiveUpdater::checkWatchLimit);
}

void LiveUpdater::retryWatch() {
    m_retryTask.reset();
    if (!m_watch || m_quitting || m_watch->limit() != FileWatcher::Limit::instances) return;
    ++m_watchRetries;
    m_watch->stop();
    m_watch.reset();
    if (m_limitTask) m_limitTask->cancel();
    start();
}

void LiveUpdater::arm(ScheduledTask& task, std::chrono::milliseconds delay, void (LiveUpdater::*step)()) {
    std::weak_ptr<LiveUpdater> weak = weak_from_this();
    task = m_seams.scheduler->schedule(delay, [weak, step] {
        if (const std::shared_ptr<LiveUpdater> self = weak.lock()) ((*self).*step)();
    });
}

void LiveUpdater::stop() {
    m_stopped = true;
    if (m_watch) {
        m_watch->stop();
        m_watch.reset();
    }
    if (m_flushTask) m_flushTask->cancel();
    if (m_persistTask) m_persistTask->cancel();
    if (m_limitTask) m_limitTask->cancel();
    if (m_retryTask) m_retryTask->cancel();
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

void LiveUpdater::Mark::merge(bool r, const std::vector<uint64_t>& more,
                              const std::vector<uint32_t>& moreMoves, bool wasHeard) {
    recursive = recursive || r;
    heard = heard || wasHeard;
    for (const uint64_t d : more)
        if (std::find(deliveries.begin(), deliveries.end(), d) == deliveries.end()) deliveries.push_back(d);
    for (const uint32_t m : moreMoves)
        if (std::find(moves.begin(), moves.end(), m) == moves.end()) moves.push_back(m);
}

uint64_t LiveUpdater::Group::lastDelivery() const {
    uint64_t last = 0;
    for (const auto& [path, mark] : paths)
        for (const uint64_t d : mark.deliveries)
            last = std::max(last, d);
    return last;
}

bool LiveUpdater::Group::heard() const {
    return std::any_of(paths.begin(), paths.end(), [](const auto& entry) { return entry.second.heard; });
}

void LiveUpdater::enqueue(const std::vector<FileWatcher::Change>& changes) {
    if (!changes.empty()) ++m_deliveries;
    bool heard = changes.empty();
    for (const FileWatcher::Change& change : changes) {
        m_unresolved[toRootForm(change.path, m_root, m_canonicalRoot)].merge(change.recursive, {m_deliveries},
                                                                             change.moves, !change.caughtUp);
        heard = heard || !change.caughtUp;
        m_catchUpWaiting = m_catchUpWaiting || change.caughtUp;
    }
    if (!changes.empty() && m_seams.trace)
        hvLog("live", std::to_string(changes.size()) + " changes queued (" + changes.front().path + "…)");
    chooseSoon();
    if (heard && (!m_flushTask || !m_flushTask->isPending())) {
        m_flushTask.emplace();
        arm(*m_flushTask, flushDelay, &LiveUpdater::flush);
    }
}

void LiveUpdater::chooseSoon() {
    // A choice under way or a running batch calls it again as it ends.
    if ((!m_catchUpWaiting && !m_flushDue) || m_choosePosted || m_choice || m_isApplying || m_stopped) return;
    m_choosePosted = true;
    postToMain(weak_from_this(), [](LiveUpdater& self) {
        self.m_choosePosted = false;
        if (self.m_stopped) return;
        if (std::exchange(self.m_flushDue, false)) {
            if (self.m_flushTask) self.m_flushTask->cancel();
            self.flush();
        } else if (self.m_catchUpWaiting) {
            self.choose(true);
        }
    });
}

std::map<std::string, bool> LiveUpdater::pending() const {
    std::map<std::string, bool> all;
    for (const auto& [path, mark] : m_unresolved)
        all[path] = mark.recursive;
    for (const auto& [node, group] : m_groups)
        for (const auto& [path, mark] : group.paths) {
            bool& recursive = all[path];
            recursive = recursive || mark.recursive;
        }
    return all;
}

// ---- choosing the folders ---------------------------------------------------------------------------------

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

/// The state of one flush's choice, kept between its main-thread steps.
struct LiveUpdater::Choice {
    struct Decision {
        bool due = false;
        bool replace = false;
        std::string path;
    };
    enum class Phase { validate, resolve, decide, promote, cover, build };

    std::shared_ptr<FileTree> tree;
    /// Only the folders found by the watch's check against the scan: the changes heard keep their gathering.
    bool caughtUpOnly = false;
    std::string rootPath;
    BootClock::time_point now;
    size_t pendingCount = 0;
    std::string firstPending;
    Phase phase = Phase::validate;
    std::vector<NodeRef> keys;
    size_t next = 0;
    std::unordered_map<NodeRef, Decision> decisions;
    /// Pending folders strictly below each folder.
    std::unordered_map<NodeRef, uint32_t> below;
    std::vector<std::pair<std::string, NodeRef>> due;
    std::vector<NodeRef> standby;
    std::vector<std::pair<NodeRef, NodeRef>> covered; ///< folder, the folder above that answers it
    /// Folders of the batch that answer a heard path of a folder below them.
    std::unordered_set<NodeRef> coverHeard;
    std::vector<RefreshRequest> batch;
    std::vector<std::set<std::string>> names;
    std::vector<Standby> standbyRequests;
    std::vector<std::vector<uint32_t>> moves; ///< the rename cookies of each request, then of each standby
    std::chrono::nanoseconds spent{0};
};

/// What a batch's background listing hands back: the results in request order, the request each answers
/// (requests, then standby), and how far it got when it was cut.
struct LiveUpdater::Listed {
    std::vector<FolderRefresh> results;
    std::vector<size_t> requests;
    std::vector<std::string> standbyApplied;
    bool cut = false;
    size_t listed = 0;          ///< requests listed (a prefix)
    bool standbyListed = false; ///< the standby folders were listed or not needed
};

std::shared_ptr<FileTree> LiveUpdater::treeForFlush() {
    const std::shared_ptr<Source> source = liveSource();
    const bool scanned = source && source->state().is(Source::State::Case::scanned);
    if (m_isApplying || !m_model || !scanned || source->adminActivity()) {
        if (m_seams.trace)
            hvLog("live", "flush postponed (applying " + std::to_string(int(m_isApplying)) + ", source " +
                              std::to_string(int(bool(source))) + ", tree " + std::to_string(int(scanned)) +
                              ")");
        return nullptr;
    }
    if (const auto it = m_model->reports().find(source->id());
        it != m_model->reports().end() && it->second && it->second->isDeleting())
        // The Waste bin is counting down or deleting: the tree must hold still until it is done.
        return nullptr;
    return source->state().tree();
}

void LiveUpdater::flush() {
    m_flushTask.reset();
    choose(false);
}

void LiveUpdater::choose(bool caughtUpOnly) {
    if (m_choice) {
        // A choice is under way; it re-arms what it leaves, and a gathering that ended goes on as it ends.
        m_flushDue = m_flushDue || !caughtUpOnly;
        return;
    }
    // After the quit's batch, nothing more is refreshed.
    if (m_quitting && m_whenRefreshed.empty()) return;
    const std::shared_ptr<FileTree> tree = treeForFlush();
    if (!tree) {
        // The batch that runs calls for what waits as it ends; otherwise the gathering retries all.
        if (m_isApplying)
            m_flushDue = m_flushDue || !caughtUpOnly;
        else
            m_catchUpWaiting = false;
        if (hasPending()) enqueue({});
        // The quit does not wait for a tree that cannot be refreshed now.
        if (!m_isApplying) answerRefreshed();
        return;
    }
    if (m_groupsTree != tree.get()) {
        // Another tree: what was mapped to folders of the old one is mapped again.
        for (auto& [node, group] : m_groups)
            for (auto& [path, mark] : group.paths)
                m_unresolved[path].merge(mark);
        m_groups.clear();
        m_groupsTree = tree.get();
    }
    m_choice = std::make_unique<Choice>();
    m_choice->caughtUpOnly = caughtUpOnly && !m_ignoreThrottle;
    // What is caught up from here on is in this choice; what comes meanwhile, or is left beyond the batch's
    // limit, calls for another.
    m_catchUpWaiting = false;
    m_flushDue = false;
    m_choice->tree = tree;
    m_choice->rootPath = tree->rootPath();
    m_choice->now = m_seams.clock->monotonicNow();
    if (m_seams.trace) {
        const std::map<std::string, bool> all = pending();
        m_choice->pendingCount = all.size();
        m_choice->firstPending = all.empty() ? "-" : all.begin()->first;
    }
    chooseStep();
}

void LiveUpdater::resolve(const std::string& path, const Mark& mark, const FileTree& tree) {
    const std::string& rootPath = m_choice->rootPath;
    if (path.size() < rootPath.size()) return;
    // The deepest folder on the path: the nearest folder of the tree at or above it.
    NodeRef node = tree.root();
    bool exact = true;
    if (path != rootPath) {
        const std::string prefix = rootPath == "/" ? "/" : rootPath + "/";
        if (path.compare(0, prefix.size(), prefix) != 0) return;
        const std::string_view rest = std::string_view(path).substr(prefix.size());
        for (size_t start = 0; start < rest.size();) {
            const size_t end = std::min(rest.find('/', start), rest.size());
            if (end > start) {
                const std::optional<NodeRef> child = tree.child(node, rest.substr(start, end - start));
                if (!child || !tree.isDirectory(*child)) {
                    exact = false;
                    break;
                }
                // Nothing at or below a Waste-bin item is read again: the bin shows what was collected.
                if (tree.flags(*child).contains(NodeFlags::removed)) return;
                node = *child;
            }
            start = end + 1;
        }
    }
    const NodeFlags flags = tree.flags(node);
    if (flags.contains(NodeFlags::mountPoint) || flags.contains(NodeFlags::otherVolume) ||
        flags.contains(NodeFlags::removed))
        return;
    Group& group = m_groups[node];
    group.paths.emplace_back(path, mark);
    // A path below the folder that the tree lacks comes with the folder's own listing, scanned whole.
    if (exact && mark.recursive) group.recursive = true;
}

void LiveUpdater::noteStep(std::chrono::steady_clock::time_point started) {
    const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - started;
    m_longestStep = std::max(m_longestStep, took);
    if (took > stepBudget * 2) m_batchOverBudget = true;
}

void LiveUpdater::chooseStep() {
    if (!m_choice) return;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + stepBudget;
    Choice& c = *m_choice;
    const std::shared_ptr<Source> source = liveSource();
    // The quit's time for choosing and listing is up: what is pending stays as last read.
    const bool quitDue = m_quitListUntil && started >= *m_quitListUntil;
    if (!m_model || !source || !source->state().is(Source::State::Case::scanned) ||
        source->state().tree() != c.tree || !treeForFlush() || quitDue) {
        // The tree changed or must hold still: the next flush starts over from what is still pending.
        m_choice.reset();
        if (hasPending()) enqueue({});
        answerRefreshed();
        return;
    }
    FileTree& tree = *c.tree;
    const auto yield = [&] {
        c.spent += std::chrono::steady_clock::now() - started;
        noteStep(started);
        postToMain(weak_from_this(), [](LiveUpdater& self) { self.chooseStep(); });
    };
    const auto timeUp = [&] { return std::chrono::steady_clock::now() >= deadline; };
    const auto isFolder = [&](NodeRef n) {
        return tree.isValid(n) && tree.isAttached(n) && (tree.isDirectory(n) || n == tree.root());
    };

    if (c.phase == Choice::Phase::validate) {
        if (c.next == 0) {
            c.keys.clear();
            for (const auto& [node, group] : m_groups)
                c.keys.push_back(node);
        }
        for (; c.next < c.keys.size(); ++c.next) {
            if (timeUp()) return yield();
            const NodeRef node = c.keys[c.next];
            if (isFolder(node)) continue;
            // Its folder went (a refresh dropped it or a folder above): the paths are mapped again.
            for (auto& [path, mark] : m_groups[node].paths)
                m_unresolved[path].merge(mark);
            m_groups.erase(node);
        }
        c.phase = Choice::Phase::resolve;
        c.next = 0;
    }
    if (c.phase == Choice::Phase::resolve) {
        while (!m_unresolved.empty()) {
            if (timeUp()) return yield();
            auto entry = m_unresolved.extract(m_unresolved.begin());
            resolve(entry.key(), entry.mapped(), tree);
        }
        c.phase = Choice::Phase::decide;
        c.keys.clear();
        for (const auto& [node, group] : m_groups)
            c.keys.push_back(node);
        c.next = 0;
    }
    const auto decide = [&](NodeRef node, bool recursive) {
        Choice::Decision d;
        const uint64_t descendants = tree.descendantCount(node);
        d.replace = recursive && descendants <= replaceLimit;
        d.path = tree.path(node);
        const std::chrono::seconds interval =
            refreshInterval(d.replace, d.replace ? descendants : tree.children(node).size());
        const auto last = m_lastRefresh.find(d.path);
        d.due = m_ignoreThrottle || last == m_lastRefresh.end() || c.now - last->second >= interval;
        return d;
    };
    if (c.phase == Choice::Phase::decide) {
        for (; c.next < c.keys.size(); ++c.next) {
            if (timeUp()) return yield();
            const NodeRef node = c.keys[c.next];
            if (c.caughtUpOnly && !m_ignoreThrottle && m_groups[node].heard()) continue;
            c.decisions[node] = decide(node, m_groups[node].recursive);
            for (NodeRef p = node; tree.parent(p);) {
                p = *tree.parent(p);
                ++c.below[p];
            }
        }
        c.phase = Choice::Phase::promote;
        c.keys.clear();
        for (const auto& [node, count] : c.below)
            if (count >= subtreePendingFolders) c.keys.push_back(node);
        c.next = 0;
    }
    if (c.phase == Choice::Phase::promote) {
        // A subtree where many folders wait is listed again whole, in one request, when it is small and
        // dense enough for that to cost less than its folders one by one.
        for (; c.next < c.keys.size(); ++c.next) {
            if (timeUp()) return yield();
            const NodeRef node = c.keys[c.next];
            const uint64_t descendants = tree.descendantCount(node);
            const NodeFlags flags = tree.flags(node);
            if (descendants > replaceLimit || descendants > c.below[node] * nodesPerPendingFolder ||
                flags.intersects(NodeFlags::mountPoint | NodeFlags::otherVolume | NodeFlags::removed))
                continue;
            Choice::Decision d = decide(node, true);
            if (!d.due) continue;
            c.decisions[node] = std::move(d);
            (void)m_groups[node];
        }
        c.phase = Choice::Phase::cover;
        c.keys.clear();
        for (const auto& [node, d] : c.decisions)
            c.keys.push_back(node);
        // A folder a catch-up lists again whole answers the changes heard below it too, as a gathered flush
        // would.
        if (c.caughtUpOnly)
            for (const auto& [node, group] : m_groups)
                if (!c.decisions.contains(node)) c.keys.push_back(node);
        c.next = 0;
    }
    if (c.phase == Choice::Phase::cover) {
        for (; c.next < c.keys.size(); ++c.next) {
            if (timeUp()) return yield();
            const NodeRef node = c.keys[c.next];
            std::optional<NodeRef> cover; // the highest folder above that is listed again whole
            for (NodeRef p = node; tree.parent(p);) {
                p = *tree.parent(p);
                const auto above = c.decisions.find(p);
                if (above != c.decisions.end() && above->second.due && above->second.replace) cover = p;
            }
            if (cover) {
                c.covered.emplace_back(node, *cover);
                continue;
            }
            if (const auto d = c.decisions.find(node); d != c.decisions.end() && d->second.due)
                c.due.emplace_back(d->second.path, node);
        }
        std::sort(c.due.begin(), c.due.end());
        const size_t limit = m_ignoreThrottle ? c.due.size() : m_batchLimit;
        if (c.due.size() > limit) {
            // The rest keep their folders for the next flush; what was caught up goes on at once.
            for (size_t i = limit; i < c.due.size() && !m_catchUpWaiting; ++i)
                m_catchUpWaiting = !m_groups[c.due[i].second].heard();
            c.due.resize(limit);
        }
        std::unordered_set<NodeRef> inBatch;
        for (const auto& [path, node] : c.due)
            inBatch.insert(node);
        // A folder above, listed again whole in this batch, answers the paths of the folders below it.
        for (const auto& [node, cover] : c.covered) {
            if (!inBatch.contains(cover)) continue;
            if (m_groups[node].heard()) c.coverHeard.insert(cover);
            m_groups.erase(node);
        }
        // A folder the throttle (or the batch's limit) holds back that the other end of a rename in the
        // batch left or entered is listed beside it, so that what moved is never counted in both folders or
        // in neither. Only a rename: anything less would let a folder that changes all the time bypass its
        // throttle whenever another folder changes too.
        std::unordered_set<uint32_t> batchMoves;
        for (const auto& [path, node] : c.due) {
            for (const auto& [p, mark] : m_groups[node].paths)
                batchMoves.insert(mark.moves.begin(), mark.moves.end());
        }
        if (!batchMoves.empty())
            for (const auto& [node, group] : m_groups) {
                if (inBatch.contains(node) || !c.decisions.contains(node)) continue;
                const bool shares =
                    std::any_of(group.paths.begin(), group.paths.end(), [&](const auto& entry) {
                        return std::any_of(entry.second.moves.begin(), entry.second.moves.end(),
                                           [&](uint32_t m) { return batchMoves.contains(m); });
                    });
                if (shares) c.standby.push_back(node);
            }
        c.phase = Choice::Phase::build;
        c.next = 0;
    }
    const auto namesOf = [&](NodeRef node) {
        std::set<std::string> names;
        for (const NodeRef child : tree.children(node))
            names.emplace(tree.nameBytes(child));
        return names;
    };
    const std::shared_ptr<ReportHandle> binReport = reportOf(*source, tree);
    const auto movesOf = [&](NodeRef node) {
        std::vector<uint32_t> moves;
        if (const auto it = m_groups.find(node); it != m_groups.end())
            for (const auto& [p, mark] : it->second.paths)
                moves.insert(moves.end(), mark.moves.begin(), mark.moves.end());
        return moves;
    };
    for (; c.next < c.due.size() + c.standby.size(); ++c.next) {
        if (timeUp()) return yield();
        if (c.next >= c.due.size()) {
            const NodeRef node = c.standby[c.next - c.due.size()];
            const Choice::Decision& d = c.decisions[node];
            Standby standby{.request = requestFor(tree, node, d.path, d.replace, binReport.get()),
                            .names = namesOf(node)};
            c.standbyRequests.push_back(std::move(standby));
            c.moves.push_back(movesOf(node));
            continue;
        }
        const auto& [path, node] = c.due[c.next];
        const Choice::Decision& d = c.decisions[node];
        // The scan's catch-up is no sign of a folder that changes often: a write right after it is shown
        // within the gathering time.
        if (m_groups[node].heard() || c.coverHeard.contains(node)) m_lastRefresh[path] = c.now;
        c.batch.push_back(requestFor(tree, node, path, d.replace, binReport.get()));
        c.names.push_back(namesOf(node));
        c.moves.push_back(movesOf(node));
        m_groups.erase(node);
    }

    if (m_seams.trace)
        hvLog("live", std::to_string(c.pendingCount) + " pending paths → " + std::to_string(c.batch.size()) +
                          " folders (root " + c.rootPath + ", first " + c.firstPending + ")");
    c.spent += std::chrono::steady_clock::now() - started;
    m_lastChooseTime = c.spent;
    noteStep(started);
    if (m_lastRefresh.size() >= throttlePruneSize)
        std::erase_if(m_lastRefresh, [&](const auto& entry) { return c.now - entry.second >= intervalCap; });
    // A backlog beyond one batch lets the next batches grow while the steps keep within their budget.
    const size_t backlog = m_groups.size();
    if (backlog > 0 && c.batch.size() >= m_batchLimit && !m_batchOverBudget)
        m_batchLimit = std::min(m_batchLimit * 2, largestBatch);
    else if (backlog == 0 || m_batchOverBudget)
        m_batchLimit = std::max(m_batchLimit / 2, foldersPerBatch);
    m_batchOverBudget = false;
    std::vector<RefreshRequest> batch = std::move(c.batch);
    std::vector<std::set<std::string>> names = std::move(c.names);
    std::vector<Standby> standby = std::move(c.standbyRequests);
    std::vector<std::vector<uint32_t>> moves = std::move(c.moves);
    const std::shared_ptr<FileTree> chosenFor = c.tree;
    const bool caughtUpOnly = c.caughtUpOnly;
    m_batchChosenAt = c.now;
    m_choice.reset();
    if (hasPending()) enqueue({});
    if (batch.empty()) {
        answerRefreshed();
        chooseSoon();
        return;
    }
    startBatch(caughtUpOnly, std::move(batch), std::move(names), std::move(standby), std::move(moves),
               chosenFor);
}

void LiveUpdater::startBatch(bool waited, std::vector<RefreshRequest> batch,
                             std::vector<std::set<std::string>> names, std::vector<Standby> standby,
                             std::vector<std::vector<uint32_t>> moves,
                             const std::shared_ptr<FileTree>& tree) {
    const std::shared_ptr<Source> source = liveSource();
    m_isApplying = true;
    m_listing = true;
    m_batchMoves = std::move(moves);
    m_batchCut = std::make_shared<ListingCut>();
    auto requests = std::make_shared<const std::vector<RefreshRequest>>(std::move(batch));
    // The batch before goes with this one's job, so that its maps are freed on the pool too.
    std::shared_ptr<const std::vector<RefreshRequest>> previous = std::exchange(m_lastBatch, requests);
    m_batchTree = tree;
    m_batchDelivery = m_deliveries;
    m_selfWhileApplying = shared_from_this();
    const bool startupDisk = tree->rootPath() == "/";
    std::weak_ptr<LiveUpdater> weak = weak_from_this();
    // The quit's batch and the scan's catch-up are waited for: they run at normal priority. So does any batch
    // before the watch's first walk is known to have ended (as the saves do), as the catch-up's come after
    // it.
    BackgroundPool& pool = m_quitting || waited || !m_walked ? *m_seams.waitedPool : *m_seams.pool;
    pool.run([weak, requests, previous = std::move(previous), names = std::move(names),
              standby = std::move(standby), startupDisk, fixed = source->accounting().fixedSizeMountPoints,
              list = m_seams.listFolder, cut = m_batchCut, serial = ++m_batchSerial]() mutable {
        previous.reset();
        const std::vector<RefreshRequest>& batch = *requests;
        auto done = std::make_shared<Listed>();
        bool entriesChanged = false;
        // What is born before this existed before any listing of the batch.
        const std::chrono::system_clock::time_point listedAt = ObjectStamp::birthDivide();
        // A result cut short (perhaps without a subfolder's contents) goes back with the others all the same:
        // it is dropped on the main thread, as freeing scanned subtrees here, at low priority, can hold the
        // process's end up.
        for (size_t i = 0; i < batch.size() && !cut->isCut(); ++i) {
            std::optional<FolderRefresh> r = list(batch[i], startupDisk, fixed, listedAt, cut.get());
            if (!cut->isCut()) {
                done->listed = i + 1;
                entriesChanged = entriesChanged || !r || changedEntries(r->listing, names[i]);
            }
            if (r) {
                done->results.push_back(std::move(*r));
                done->requests.push_back(i);
            }
        }
        done->standbyListed = done->listed == batch.size();
        if (done->standbyListed && entriesChanged)
            for (size_t k = 0; k < standby.size() && done->standbyListed; ++k) {
                const Standby& s = standby[k];
                std::optional<FolderRefresh> r = list(s.request, startupDisk, fixed, listedAt, cut.get());
                done->standbyListed = !cut->isCut();
                if (r && (!done->standbyListed || changedEntries(r->listing, s.names))) {
                    if (done->standbyListed) done->standbyApplied.push_back(r->path);
                    done->results.push_back(std::move(*r));
                    done->requests.push_back(batch.size() + k);
                }
            }
        done->cut = cut->isCut();
        postToMain(weak, [done, serial](LiveUpdater& self) mutable {
            if (serial != self.m_batchSerial) {
                // Dropped by the quit meanwhile: nothing more is applied; the scanned subtrees are freed on
                // the pool.
                self.letGo(std::move(done));
                return;
            }
            self.applyRefreshResults(std::move(*done));
        });
    });
}

const std::vector<RefreshRequest>& LiveUpdater::lastBatch() const {
    static const std::vector<RefreshRequest> none;
    return m_lastBatch ? *m_lastBatch : none;
}

// ---- the background part ---------------------------------------------------------------------------------

RefreshRequest LiveUpdater::requestFor(const FileTree& tree, NodeRef folder, const std::string& path,
                                       bool replace, const ReportHandle* report) {
    RefreshRequest request{.path = path, .replace = replace, .knownNames = {}, .device = tree.device()};
    // A mount point is not known as a folder: once unmounted, what it uncovers is scanned.
    if (!replace)
        for (const NodeRef child : tree.children(folder))
            if (!tree.flags(child).contains(NodeFlags::mountPoint))
                request.knownNames.emplace(tree.nameBytes(child), tree.record(child).inode);
    if (report)
        for (const auto& [item, stamp] : report->binStampsIn(folder))
            request.binStamps.emplace(tree.nameBytes(item), stamp);
    return request;
}

std::optional<FolderRefresh>
LiveUpdater::refreshFolder(const RefreshRequest& request, bool startupDisk,
                           const std::map<std::string, uint64_t>& fixedSizeMountPoints,
                           std::chrono::system_clock::time_point listedAt, ListingCut* cut) {
    std::optional<DirectoryListing> listing = DirectoryReader::list(request.path, startupDisk);
    if (!listing) return std::nullopt;
    FolderRefresh result{.path = request.path,
                         .replace = request.replace,
                         .listing = {},
                         .newSubtrees = {},
                         .listedAt = listedAt,
                         .replacedBinItems = {}};
    // A bin item whose name now leads to another object (an inode number freed and given again looks the
    // same to the listing) is a new object: it leaves the bin, and a folder is scanned anew.
    for (const auto& [name, stamp] : request.binStamps) {
        const std::optional<ObjectStamp> now =
            ObjectStamp::take(AT_FDCWD, childPath(request.path, name).c_str());
        // One that is gone leaves the bin by the listing, as removed outside the app.
        if (now && *now != stamp) result.replacedBinItems.push_back(name);
    }
    for (const DirectoryEntry& entry : listing->entries) {
        if (!entry.isDirectory || entry.isMountPoint) continue;
        // Cut: the caller drops the result, so no scanner (each maps its store) is made for it.
        if (cut && cut->isCut()) break;
        // A known folder keeps its subtree while it is the object recorded, by the rule of applyListing.
        if (const auto known = request.knownNames.find(entry.name);
            known != request.knownNames.end() &&
            std::find(result.replacedBinItems.begin(), result.replacedBinItems.end(), entry.name) ==
                result.replacedBinItems.end()) {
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
            result.newSubtrees[entry.name] =
                std::shared_ptr<FileTree>(cut ? cut->scan(scanner) : scanner.run());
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
    const std::chrono::system_clock::time_point listedAt = ObjectStamp::birthDivide();
    for (const RefreshRequest& request : requests)
        if (std::optional<FolderRefresh> r =
                refreshFolder(request, startupDisk, fixedSizeMountPoints, listedAt))
            results.push_back(std::move(*r));
    return results;
}

// ---- applying --------------------------------------------------------------------------------------------

std::vector<size_t> LiveUpdater::renameGroups(const std::vector<std::vector<uint32_t>>& moves) {
    std::vector<size_t> parent(moves.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto find = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::unordered_map<uint32_t, size_t> firstWith;
    for (size_t i = 0; i < moves.size(); ++i)
        for (const uint32_t cookie : moves[i])
            if (const auto [it, added] = firstWith.emplace(cookie, i); !added)
                parent[find(i)] = find(it->second);
    std::unordered_map<size_t, size_t> numbers;
    std::vector<size_t> groups(moves.size());
    for (size_t i = 0; i < moves.size(); ++i)
        groups[i] = numbers.emplace(find(i), numbers.size()).first->second;
    return groups;
}

void LiveUpdater::applyRefreshResults(Listed listed) {
    m_listing = false;
    if (listed.cut) keepWholeGroups(listed);
    m_results = std::move(listed.results);
    m_resultRequests = std::move(listed.requests);
    m_standbyApplied = std::move(listed.standbyApplied);
    m_nextResult = 0;
    m_visible = 0;
    m_lastApplyTime = {};
    m_stopBefore.clear();
    if (m_quitApplyUntil) markStops();
    applyStep();
}

void LiveUpdater::keepWholeGroups(Listed& listed) {
    const std::vector<RefreshRequest>& batch = lastBatch();
    const std::vector<size_t> groups = renameGroups(m_batchMoves);
    // A group with a folder not listed is left out whole: its rename would be counted in one folder only.
    std::vector<bool> whole(groups.size(), true);
    for (size_t i = 0; i < groups.size(); ++i)
        if (i < batch.size() ? i >= listed.listed : !listed.standbyListed) whole[groups[i]] = false;
    std::vector<FolderRefresh> kept;
    std::vector<size_t> keptRequests;
    auto dropped = std::make_shared<std::vector<FolderRefresh>>();
    for (size_t k = 0; k < listed.results.size(); ++k) {
        if (!whole[groups[listed.requests[k]]]) {
            dropped->push_back(std::move(listed.results[k]));
            continue;
        }
        kept.push_back(std::move(listed.results[k]));
        keptRequests.push_back(listed.requests[k]);
    }
    std::erase_if(listed.standbyApplied, [&](const std::string& path) {
        return std::none_of(kept.begin(), kept.end(), [&](const FolderRefresh& r) { return r.path == path; });
    });
    listed.results = std::move(kept);
    listed.requests = std::move(keptRequests);
    // The rest is pending again, with its renames (a standby folder left out still is).
    for (size_t i = 0; i < batch.size(); ++i)
        if (!whole[groups[i]])
            m_unresolved[batch[i].path].merge(batch[i].replace, {m_batchDelivery}, m_batchMoves[i]);
    if (!dropped->empty()) letGo(std::move(dropped));
}

void LiveUpdater::markStops() {
    // Before a result, the apply may stop when no rename group has results on both sides.
    const std::vector<size_t> groups = renameGroups(m_batchMoves);
    std::unordered_map<size_t, size_t> lastResult;
    for (size_t k = 0; k < m_results.size(); ++k)
        lastResult[groups[m_resultRequests[k]]] = k;
    m_stopBefore.assign(m_results.size(), false);
    size_t open = 0; // results up to this one belong to groups already begun
    for (size_t k = 0; k < m_results.size(); ++k) {
        m_stopBefore[k] = k == 0 || open < k;
        open = std::max(open, lastResult[groups[m_resultRequests[k]]]);
    }
}

void LiveUpdater::releaseResults() {
    if (m_results.empty()) return;
    // Unmapping the stores of hundreds of scanned subtrees took a quarter of a second of the main thread.
    letGo(std::make_shared<std::vector<FolderRefresh>>(std::exchange(m_results, {})));
}

void LiveUpdater::letGo(std::shared_ptr<void> spent) {
    // A thread at low priority still busy when the process ends holds its end up on a busy machine: what
    // the quit lets go is freed with the process (or with the updater, when the app goes on).
    if (m_quitting) {
        m_quitSpent.push_back(std::move(spent));
        return;
    }
    // Moved in, not copied: a job that ran before this returns would leave the last reference here.
    m_seams.pool->run([spent = std::move(spent)]() mutable { spent.reset(); });
}

void LiveUpdater::followRemap(const std::unordered_map<NodeRef, NodeRef>& remap) {
    if (m_groups.empty() || remap.empty()) return;
    std::vector<std::pair<NodeRef, Group>> moved;
    for (const auto& [from, to] : remap)
        if (const auto it = m_groups.find(from); it != m_groups.end()) {
            moved.emplace_back(to, std::move(it->second));
            m_groups.erase(it);
        }
    for (auto& [to, group] : moved) {
        Group& into = m_groups[to];
        into.recursive = into.recursive || group.recursive;
        into.paths.insert(into.paths.end(), std::make_move_iterator(group.paths.begin()),
                          std::make_move_iterator(group.paths.end()));
    }
}

void LiveUpdater::applyStep() {
    const QPointer<AppModel> model = m_model;
    const std::shared_ptr<Source> source = liveSource();
    const std::shared_ptr<FileTree> tree = m_batchTree.lock();
    if (!model || !source || !source->state().is(Source::State::Case::scanned) || !tree ||
        source->state().tree() != tree) {
        releaseResults();
        m_standbyApplied.clear();
        m_batchTree.reset();
        m_isApplying = false;
        m_selfWhileApplying.reset();
        answerRefreshed();
        return;
    }
    // Saves read the tree in the background: each step waits until the source's saves are done. Not the
    // quit's: a save writes the pages the tree had when it was asked for (Arena::share), which a refresh
    // copies before it changes one, and a save at low priority on a busy machine would hold the quit.
    if (!m_quitApplyUntil && model->saveTasks().contains(source->id())) {
        m_waitingForSave = true;
        model->waitForSave(source->id(), [weak = weak_from_this(), wait = ++m_saveWait] {
            // Not when the quit went on without waiting meanwhile.
            if (const std::shared_ptr<LiveUpdater> u = weak.lock(); u && u->m_saveWait == wait) {
                u->m_waitingForSave = false;
                u->applyStep();
            }
        });
        return;
    }

    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + stepBudget;
    // The report is looked up now, not when the batch started: one made meanwhile holds references too.
    const std::shared_ptr<ReportHandle> report = reportOf(*source, *tree);
    for (; m_nextResult < m_results.size(); ++m_nextResult) {
        if (!m_stopBefore.empty() && m_stopBefore[m_nextResult] &&
            std::chrono::steady_clock::now() >= *m_quitApplyUntil) {
            // The quit's time is up: what is left stays as last read.
            const std::vector<RefreshRequest>& batch = lastBatch();
            for (size_t k = m_nextResult; k < m_results.size(); ++k) {
                const size_t i = m_resultRequests[k];
                if (i < batch.size())
                    m_unresolved[batch[i].path].merge(batch[i].replace, {m_batchDelivery}, m_batchMoves[i]);
                else
                    std::erase(m_standbyApplied, m_results[k].path);
            }
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_lastApplyTime += std::chrono::steady_clock::now() - started;
            noteStep(started);
            postToMain(weak_from_this(), [](LiveUpdater& self) { self.applyStep(); });
            return;
        }
        const FolderRefresh& r = m_results[m_nextResult];
        std::optional<NodeRef> node;
        if (report) node = report->nodeAtPath(r.path);
        if (!node) node = nodeAtPath(r.path, *tree);
        if (!node || (!tree->isDirectory(*node) && *node != tree->root())) continue;
        FileTree::SubtreeMap subtrees;
        for (const auto& [name, subtree] : r.newSubtrees)
            subtrees.emplace(name, subtree.get());
        std::unordered_map<std::string, uint64_t> before;
        if (report) before = countedChildren(*tree, *node);
        if (!r.replacedBinItems.empty()) {
            // Out of the bin first; then, read without them, the tree lets their records go, so that the
            // listing brings each in as the new object it is (a folder with its fresh subtree).
            std::vector<NodeRef> replaced;
            for (const std::string& name : r.replacedBinItems)
                if (const std::optional<NodeRef> child = tree->child(*node, name)) replaced.push_back(*child);
            if (report) report->takeOutReplaced(replaced);
            if (r.listing.complete && !r.replace) {
                DirectoryListing without = r.listing;
                std::erase_if(without.entries, [&](const DirectoryEntry& e) {
                    return std::find(r.replacedBinItems.begin(), r.replacedBinItems.end(), e.name) !=
                           r.replacedBinItems.end();
                });
                try {
                    const RefreshResult first = tree->applyListing(without, *node);
                    followRemap(first.remap);
                    if (report) report->applyRefresh(first.remap, first.dropped);
                } catch (const std::exception& e) {
                    hvLog("live", std::string("cannot refresh ") + r.path + ": " + e.what());
                    continue;
                }
            }
        }
        RefreshResult result;
        try {
            result = tree->applyListing(r.listing, *node, subtrees, r.replace);
        } catch (const std::exception& e) {
            // A store limit: the folder stays as it was.
            hvLog("live", std::string("cannot refresh ") + r.path + ": " + e.what());
            continue;
        }
        followRemap(result.remap);
        if (report) {
            report->noteListed(r.path, r.listedAt, r.replace);
            // New subfolders were scanned after the listing began: read whole at that moment.
            for (const auto& [name, subtree] : r.newSubtrees)
                report->noteListed(r.path == "/" ? "/" + name : r.path + "/" + name, r.listedAt, true);
            report->applyRefresh(result.remap, result.dropped);
            const NodeRef focus = report->focus();
            const std::vector<NodeRef> nodeAncestry = tree->ancestry(*node);
            bool isVisible = std::find(nodeAncestry.begin(), nodeAncestry.end(), focus) != nodeAncestry.end();
            if (!isVisible && tree->isAttached(focus)) {
                const std::vector<NodeRef> focusAncestry = tree->ancestry(focus);
                isVisible =
                    std::find(focusAncestry.begin(), focusAncestry.end(), *node) != focusAncestry.end();
            }
            if (isVisible) m_visible += int64_t(changedBytes(before, countedChildren(*tree, *node)));
        }
    }
    m_lastApplyTime += std::chrono::steady_clock::now() - started;
    finishApply();
    noteStep(started);
}

void LiveUpdater::finishApply() {
    // Released on return, on the main thread: the batch no longer needs the updater.
    const std::shared_ptr<LiveUpdater> keepAlive = std::move(m_selfWhileApplying);
    const std::shared_ptr<Source> source = liveSource();
    const std::shared_ptr<FileTree> tree = m_batchTree.lock();
    m_batchTree.reset();
    const size_t applied = m_nextResult;
    releaseResults();
    m_resultRequests.clear();
    m_stopBefore.clear();
    for (const std::string& path : std::exchange(m_standbyApplied, {})) {
        // Listed beside the batch: its paths reported up to the batch's start are answered.
        m_lastRefresh[path] = m_batchChosenAt;
        if (const std::optional<NodeRef> node = nodeAtPath(path, *tree))
            if (const auto it = m_groups.find(*node);
                it != m_groups.end() && it->second.lastDelivery() <= m_batchDelivery)
                m_groups.erase(it);
    }
    const std::shared_ptr<ReportHandle> report = reportOf(*source, *tree);
    const uint64_t garbage = m_seams.garbageCount(*tree);
    if (m_seams.trace)
        hvLog("live", "refreshed " + std::to_string(applied) + " folders, visible change " +
                          std::to_string(m_visible) + " bytes, " + std::to_string(garbage) +
                          " replaced nodes");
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
    if (report) report->treeDidChange(uint64_t(m_visible));
    schedulePersist();
    m_isApplying = false;
    if (m_quitting && !m_quitBatchChosen && !m_whenRefreshed.empty() && hasPending()) {
        // The batch that ran when the quit came was chosen before it: what was reported up to the quit is
        // refreshed now, once.
        m_quitBatchChosen = true;
        flush();
        return;
    }
    // The quit's refresh is done: what came in meanwhile waits, as the quit does not.
    if (!m_whenRefreshed.empty()) answerRefreshed();
    chooseSoon();
}

void LiveUpdater::answerRefreshed() {
    m_ignoreThrottle = false;
    for (auto& then : std::exchange(m_whenRefreshed, {}))
        then();
}

void LiveUpdater::refreshPendingNow(std::function<void()> then) {
    m_whenRefreshed.push_back(std::move(then));
    m_ignoreThrottle = true;
    if (m_isApplying || m_choice) return; // the running batch, or the choice under way, ends it
    if (m_quitting) m_quitBatchChosen = true;
    if (m_flushTask) m_flushTask->cancel();
    flush();
}

void LiveUpdater::finishForQuit(std::function<void()> then, std::chrono::steady_clock::time_point until) {
    // A disk that keeps changing would keep the quit refreshing: what changes from now on waits for the
    // next launch, which reads it again.
    if (m_watch) {
        m_watch->stop();
        m_watch.reset();
    }
    if (m_limitTask) m_limitTask->cancel();
    if (m_retryTask) m_retryTask->cancel();
    m_quitting = true;
    // Real time, not the app's clock: the quit's bound is what the person waits.
    const auto now = std::chrono::steady_clock::now();
    m_quitListUntil = now + std::max<std::chrono::steady_clock::duration>(until - now, {}) * 2 / 3;
    m_quitApplyUntil = until;
    const auto at = [&](std::chrono::steady_clock::time_point when, void (LiveUpdater::*due)()) {
        if (!m_model) return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now);
        QTimer::singleShot(std::max<std::chrono::milliseconds>(wait, {}), Qt::PreciseTimer, m_model.data(),
                           [weak = weak_from_this(), due] {
                               if (const std::shared_ptr<LiveUpdater> self = weak.lock()) ((*self).*due)();
                           });
    };
    at(*m_quitListUntil, &LiveUpdater::quitListingDue);
    at(until, &LiveUpdater::quitRefreshDue);
    // A batch chosen before the quit lists at low priority, which a busy machine may not give it time for:
    // its folders go into the quit's batch. One being applied stops at the deadline; one waiting for a save
    // goes on now.
    if (m_listing) {
        const std::vector<RefreshRequest>& batch = lastBatch();
        for (size_t i = 0; i < batch.size(); ++i)
            m_unresolved[batch[i].path].merge(batch[i].replace, {m_batchDelivery}, m_batchMoves[i]);
        dropListing();
    }
    if (m_isApplying) markStops();
    if (m_waitingForSave) {
        m_waitingForSave = false;
        ++m_saveWait;
        postToMain(weak_from_this(), [](LiveUpdater& self) { self.applyStep(); });
    }
    refreshPendingNow(std::move(then));
}

void LiveUpdater::quitListingDue() {
    if (m_listing) m_batchCut->cut();
}

void LiveUpdater::quitRefreshDue() {
    if (!m_listing) return; // a choice or an apply under way ends by itself at the deadline
    // A listing that has not come back by now (a folder whose listing hangs) is dropped; its folders stay
    // as last read.
    dropListing();
    answerRefreshed();
}

void LiveUpdater::dropListing() {
    m_batchCut->cut();
    ++m_batchSerial; // its results are let go when they come
    m_listing = false;
    m_isApplying = false;
    m_batchTree.reset();
    // Released on return, on the main thread.
    const std::shared_ptr<LiveUpdater> keepAlive = std::move(m_selfWhileApplying);
}

void LiveUpdater::refreshSoon(const std::vector<std::string>& paths, bool whole) {
    std::vector<FileWatcher::Change> changes;
    for (const std::string& path : paths)
        changes.push_back({path, whole});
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
    // What the walk found goes out as it ends and reaches this thread soon after: walked once a check
    // finds it ended and the one before did too. A save made before then says the tree may lack what the
    // walk found; one more clears that.
    if (!m_walked && m_watch->followsAll()) {
        m_walked = std::exchange(m_walkEnded, true);
        if (m_walked && source && source->savedInfo() && source->savedInfo()->checkSince) schedulePersist();
    }
    const FileWatcher::Limit limit = m_watch->limit();
    if (limit == FileWatcher::Limit::instances && !m_retryTask && m_watchRetries < watchRetries)
        arm(m_retryTask.emplace(), limitCheckPeriod * (1 << m_watchRetries), &LiveUpdater::retryWatch);
    if (limit != FileWatcher::Limit::none && source && m_model &&
        source->state().is(Source::State::Case::scanned)) {
        const std::shared_ptr<ReportHandle> report = reportOf(*source, *source->state().tree());
        if (report && (m_limitNoticeShownTo.lock() != report || m_limitNoticeShown != limit)) {
            // The watcher has written its line; the person looking at the report learns it here.
            report->showNotice(
                limit == FileWatcher::Limit::instances
                    ? QCoreApplication::translate(
                          "LiveUpdater",
                          "Live updates can't start: other programs use up the system's limit of file "
                          "watchers. Close some of them, or raise fs.inotify.max_user_instances.",
                          "Notice when the system gives no inotify instance to follow a scan for changes")
                    : QCoreApplication::translate(
                          "LiveUpdater",
                          "Live updates follow only part of this folder: the system's limit of watched "
                          "folders "
                          "is reached. Raise fs.inotify.max_user_watches to follow all of it.",
                          "Notice when the system cannot watch every folder of a scan for changes"));
            m_limitNoticeShownTo = report;
            m_limitNoticeShown = limit;
        }
    }
    m_limitTask.emplace();
    arm(*m_limitTask, limitCheckPeriod, &LiveUpdater::checkWatchLimit);
}

} // namespace hv
