// The Waste bin: filling, restoring and emptying it, and the transient notice.
#include "report/ReportModel.h"

#include "base/SaturatingAdd.h"
#include "delete/RecordedContents.h"
#include "model/DisplayText.h"
#include "model/Source.h"
#include "platform/BackgroundJob.h"
#include "platform/BootDeadline.h"
#include "platform/Clock.h"
#include "platform/ItemDeleter.h"
#include "platform/Scheduler.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"
#include "tree/FrozenTree.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <sys/stat.h>
#include <unordered_set>

namespace hv {

namespace {

// The last non-empty component of a path, for notices.
QString lastComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    const size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string name = end > from ? path.substr(from, end - from) : path;
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

std::vector<std::string> components(const std::string& rest) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t slash = rest.find('/', start);
        const size_t end = slash == std::string::npos ? rest.size() : slash;
        if (end > start) parts.push_back(rest.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The folder that holds `path`.
std::string parentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// What every path below the tree's root starts with.
std::string belowRootPrefix(const FileTree& tree) {
    const std::string& root = tree.rootPathBytes();
    return root == "/" ? root : root + "/";
}

} // namespace

std::optional<NodeRef> ReportModel::lookupBelowRoot(const std::string& path) const {
    const std::string prefix = belowRootPrefix(*m_tree);
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return m_tree->lookup(components(path.substr(prefix.size())));
}

std::optional<NodeRef> ReportModel::nodeAtPath(const std::string& path) const {
    if (path == m_tree->rootPathBytes()) return m_tree->root();
    return lookupBelowRoot(path);
}

bool ReportModel::isInsideBin(NodeRef ref) const {
    for (const NodeRef n : m_tree->ancestry(ref))
        if (m_tree->flags(n).contains(NodeFlags::removed)) return true;
    return false;
}

std::optional<QString> ReportModel::refusal(NodeRef node) const {
    if (!isLive(node)) return std::nullopt;
    const QString name = DisplayText::isolated(displayName(node));
    const std::vector<NodeRef> focusChain = m_tree->ancestry(m_focus);
    if (node == m_tree->root() || std::find(focusChain.begin(), focusChain.end(), node) != focusChain.end())
        return tr("“%1” is the folder being shown.", "Notice: an item can't go in the Waste bin").arg(name);
    const std::string path = m_tree->pathBytes(node);
    const bool isProtected =
        m_services.isProtectedPath ? m_services.isProtectedPath(path) : DisplayText::isProtectedPath(path);
    if (isProtected)
        return tr("“%1” is required by the system and should not be removed.",
                  "Notice: an item can't go in the Waste bin")
            .arg(name);
    return std::nullopt;
}

ReportModel::CollectedItem ReportModel::makeItem(NodeRef node) const {
    return {node, displayName(node), m_tree->pathBytes(node), 0, itemColor(node), std::nullopt};
}

std::optional<std::chrono::system_clock::time_point>
ReportModel::recordedSince(const std::string& folder) const {
    std::optional<std::chrono::system_clock::time_point> since = m_source->recordedSince();
    const auto it = m_listedAt.find(folder);
    if (it == m_listedAt.end() || (since && it->second.at <= *since)) return since;
    // Only while the path still names the folder that was listed: one moved in since was read elsewhere.
    const std::optional<NodeRef> node = nodeAtPath(folder);
    if (node && m_tree->record(*node).inode == it->second.inode) return it->second.at;
    return since;
}

bool ReportModel::isAsRecorded(NodeRef node, const ObjectStamp& stamp) const {
    // A tree without identities (an old saved scan) cannot be compared; its items are refused at emptying.
    if (const std::optional<FileIdentity> identity = m_tree->identity(node);
        identity && identity->device != 0)
        if (stamp.identity != *identity) return false;
    if (stamp.kind != kindOfRecord(m_tree->flags(node))) return false;
    // Made or changed when the tree had already read its folder: an object the tree never saw, perhaps in
    // the place of one it did (a freed inode number is often given to the next object made).
    const std::optional<std::chrono::system_clock::time_point> since =
        recordedSince(parentFolder(m_tree->pathBytes(node)));
    return since && stamp.existedBefore(*since);
}

void ReportModel::sealContents(CollectedItem& item) const {
    if (!m_tree->isDirectory(item.id)) return;
    try {
        // What recordedSince would say for each folder below, frozen with the tree: a refresh that lands
        // while the digest is computed changes neither. Only listings at or below the folder can apply.
        const std::optional<std::chrono::system_clock::time_point> since = m_source->recordedSince();
        auto listed = std::make_shared<std::unordered_map<std::string, Listed>>();
        const std::string below = item.path == "/" ? item.path : item.path + "/";
        for (const auto& [path, at] : m_listedAt)
            if ((path == item.path || path.starts_with(below)) && (!since || at.at > *since))
                listed->emplace(path, at);
        auto frozen = std::make_shared<FrozenTree>(*m_tree);
        item.seal = PendingSeal::start(
            [frozen, listed, since, folder = item.id,
             path = item.path](const std::function<bool()>& abandoned) -> std::optional<ContentsSeal> {
                const auto readingAt = [&](const std::string& at, uint64_t inode) {
                    // Only while the path still names the folder that was listed: one moved in since was read
                    // elsewhere.
                    const auto it = listed->find(at);
                    return it != listed->end() && it->second.inode == inode ? std::optional(it->second.at)
                                                                            : since;
                };
                // Taken out of the bin meanwhile: the frozen tree is let go early, the tree copies fewer
                // pages.
                const auto contents = RecordedContents::fromTree(*frozen, folder, path, readingAt, abandoned);
                if (!contents) return std::nullopt;
                return contents->seal();
            },
            m_services.runSeal);
    } catch (const std::bad_alloc&) {
        // Unsealed, nothing of it is removed for good; to the Trash it still moves whole.
        item.seal = PendingSeal();
    }
}

bool ReportModel::stampForCollect(CollectedItem& item) {
    item.stamp = m_services.stampOnDisk(item.path);
    if (item.stamp && isAsRecorded(item.id, *item.stamp)) {
        item.collectedAt = ObjectStamp::earliestBirthFromNow();
        return true;
    }
    // The picture was out of date, or what the user pointed at cannot be examined: nothing goes into the bin
    // that emptying could not prove to be what the scan found. Its folder is read again, whether or not live
    // updates run.
    const std::optional<FileIdentity> recorded = m_tree->identity(item.id);
    const bool sameNumber =
        item.stamp && (!recorded || recorded->device == 0 || item.stamp->identity == *recorded);
    const std::optional<std::chrono::system_clock::time_point> since = recordedSince(parentFolder(item.path));
    if (sameNumber && since && item.stamp->withinTickOf(*since))
        showNotice(tr("“%1” was written too shortly before the scan read its folder to be told from a newer "
                      "file. Its folder is being read again: put it in the Waste bin again in a moment.",
                      "Notice when an item to put in the Waste bin is too new for the disk's coarse clock")
                       .arg(DisplayText::isolated(item.name)));
    else if (item.stamp && !sameNumber && !ObjectStamp::numbersOutliveMounts(item.path.c_str()))
        showNotice(tr("“%1” can't be matched with the scan on this disk, whose file numbers can change. Its "
                      "folder is being read again.",
                      "Notice when an item to put in the Waste bin is on a FAT, exFAT or FUSE disk and its "
                      "file number differs from the scan's")
                       .arg(DisplayText::isolated(item.name)));
    else if (item.stamp)
        showNotice(tr("“%1” changed on disk since the scan. Its folder is being read again.",
                      "Notice when an item to put in the Waste bin is no longer what the scan found")
                       .arg(DisplayText::isolated(item.name)));
    else
        showNotice(tr("“%1” can't be found or examined on disk. Its folder is being read again.",
                      "Notice when an item to put in the Waste bin is gone or unreadable on disk")
                       .arg(DisplayText::isolated(item.name)));
    item.stamp.reset();
    if (m_onItemsChanged) m_onItemsChanged({parentFolder(item.path)}, false);
    return false;
}

void ReportModel::collect(NodeRef node) {
    if (m_deletionPhase.isBusy() || !isLive(node)) return;
    if (const std::optional<QString> reason = refusal(node)) {
        showNotice(*reason);
        return;
    }
    if (isInsideBin(node)) return;
    CollectedItem item = makeItem(node);
    if (!stampForCollect(item)) return;

    // Items below the new one come back into the tree first; the new item then holds them with its size.
    // Only a folder can hold any, and the bin is walked only then: filling a full bin one file at a time
    // costs the same for every file.
    std::vector<NodeRef> below;
    if (m_tree->isDirectory(node))
        for (const CollectedItem& item : m_collected)
            if (item.id != node && m_tree->isValid(item.id) && isBelow(item.id, node))
                below.push_back(item.id);
    if (below.empty()) {
        // Sealed after the removal, which marks only the folder itself and its ancestors (neither is in the
        // seal): frozen before it, the tree would copy their pages right here.
        m_tree->remove(node);
        sealContents(item);
        item.size = m_tree->size(node);
        m_collected.push_back(std::move(item));
        m_collectedPaths.push_back(m_collected.back().path);
        emit collectedChanged();
        afterCollect();
        return;
    }
    std::vector<CollectedItem> kept = m_collected;
    for (const CollectedItem& item : m_collected) {
        if (std::find(below.begin(), below.end(), item.id) == below.end()) continue;
        try {
            m_tree->restore(item.id);
        } catch (const EngineLimitError& e) {
            // Putting it back would carry a total past its width; the tree is unchanged and the item stays.
            // What came back already stays back; the new node is not collected.
            setCollected(std::move(kept));
            showNotice(QString::fromStdString(e.what()));
            relayout();
            notifyCollection();
            return;
        }
        std::erase(kept, item);
    }

    m_tree->remove(node);
    sealContents(item);
    item.size = m_tree->size(node);
    kept.push_back(std::move(item));
    setCollected(std::move(kept));
    afterCollect();
}

void ReportModel::afterCollect() {
    if (m_deletionPhase.is(DeletionPhase::Case::finished)) setDeletionPhase(DeletionPhase::idle());
    setChartHover(std::nullopt);
    setListHover(std::nullopt);
    relayout();
    notifyCollection();
}

bool ReportModel::isBelow(NodeRef ref, NodeRef folder) const {
    for (std::optional<NodeRef> up = m_tree->parent(ref); up; up = m_tree->parent(*up))
        if (*up == folder) return true;
    return false;
}

void ReportModel::uncollect(NodeRef node) {
    if (m_deletionPhase.isBusy() || !m_tree->isValid(node)) return;
    if (std::none_of(m_collected.begin(), m_collected.end(),
                     [&](const CollectedItem& i) { return i.id == node; }))
        return;
    try {
        m_tree->restore(node);
    } catch (const EngineLimitError& e) {
        showNotice(QString::fromStdString(e.what()));
        return;
    }
    std::vector<CollectedItem> kept;
    for (const CollectedItem& item : m_collected)
        if (item.id != node) kept.push_back(item);
    setCollected(std::move(kept));
    relayout();
    notifyCollection();
}

void ReportModel::collectDroppedPath(const std::string& path) {
    if (!path.starts_with(belowRootPrefix(*m_tree))) {
        showNotice(tr("“%1” isn't part of this scan.", "Notice when a file from another disk is dropped")
                       .arg(DisplayText::isolated(lastComponent(path))));
        return;
    }
    if (const std::optional<NodeRef> node = lookupBelowRoot(path)) {
        collect(*node);
        return;
    }
    showNotice(tr("“%1” wasn't found in the scan. Rescan recommended.",
                  "Notice when a dropped file is newer than the scan")
                   .arg(DisplayText::isolated(lastComponent(path))));
}

ReportModel::Restored ReportModel::confirmRestored(CollectedItem& item,
                                                   const std::optional<CollectedStamp>& kept,
                                                   const std::optional<ObjectStamp>& now, bool exists) const {
    // Nothing that can be examined is never offered for deleting: gone, or there but unreadable.
    if (!now) return exists ? Restored::changed : Restored::gone;
    if (kept) {
        // The object collected, or nothing: one made since in its place was never put in the bin.
        if (*now != kept->stamp) return Restored::changed;
        item.stamp = kept->stamp;
        item.collectedAt = kept->collectedAt;
        item.seal = PendingSeal(kept->seal);
        // Kept before seals were: the saved tree is the nearest record there is of what it held.
        if (!kept->seal) sealContents(item);
        return Restored::confirmed;
    }
    if (!isAsRecorded(item.id, *now)) return Restored::changed;
    item.stamp = now;
    sealContents(item);
    // Collected before the stamps were kept: the tree's last reading is the latest moment it can have been.
    item.collectedAt = recordedSince(parentFolder(item.path)).value_or(ObjectStamp::earliestBirthFromNow());
    return Restored::confirmed;
}

void ReportModel::restoreCollected(const std::vector<std::string>& paths,
                                   const std::vector<std::optional<CollectedStamp>>& stamps) {
    if (paths.empty()) {
        relayout();
        return;
    }
    const auto keptStamp = [&](size_t i) {
        return stamps.size() == paths.size() ? stamps[i] : std::optional<CollectedStamp>();
    };
    Unrestored unrestored;
    std::vector<std::pair<NodeRef, std::optional<CollectedStamp>>> found;
    std::unordered_set<NodeRef> taken;
    // At or below a node found before: the bin would hold it already.
    const auto isTaken = [&](NodeRef node) {
        const std::vector<NodeRef> chain = m_tree->ancestry(node);
        return std::any_of(chain.begin(), chain.end(), [&](NodeRef n) { return taken.contains(n); });
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::optional<NodeRef> node = nodeAtPath(paths[i]);
        if (!node || !isLive(*node) || refusal(*node) || isInsideBin(*node) || isTaken(*node)) {
            ++unrestored.gone;
            continue;
        }
        // A saved bin names objects by number: where numbers do not outlive a remount, none is proven.
        if (m_source->isFromSavedScan() && !ObjectStamp::numbersOutliveMounts(paths[i].c_str())) {
            ++unrestored.renumbered;
            continue;
        }
        taken.insert(*node);
        found.emplace_back(*node, keptStamp(i));
    }
    // The scan may be older than the disk: what was deleted or replaced since is not offered for deleting. A
    // few checks run here; many go to the background and take their items out of the bin when they come back.
    const bool checkNow = found.size() <= diskCheckLimit;
    std::vector<CollectedItem> items = m_collected;
    std::vector<std::string> toCheck;
    std::map<std::string, std::optional<CollectedStamp>> keptToCheck;
    for (const auto& [node, kept] : found) {
        // The tree's own path, not the stored text: the two differ when the text was not standardised.
        CollectedItem item = makeItem(node);
        if (checkNow) {
            const std::optional<ObjectStamp> now = m_services.stampOnDisk(item.path);
            const Restored restored =
                confirmRestored(item, kept, now, now || m_services.existsOnDisk(item.path));
            if (restored != Restored::confirmed) {
                ++(restored == Restored::gone ? unrestored.gone : unrestored.changed);
                continue;
            }
        } else {
            toCheck.push_back(item.path);
            keptToCheck.emplace(item.path, kept);
            // Until the answer comes, it has no stamp: an emptying meanwhile fails it as unproven.
        }
        m_tree->remove(node);
        item.size = m_tree->size(node);
        items.push_back(std::move(item));
    }
    setCollected(std::move(items));
    relayout();
    if (!toCheck.empty()) {
        struct Found {
            std::string path;
            std::optional<ObjectStamp> now;
            bool exists = false;
        };
        runInBackground(
            BackgroundPool::shared(), QPointer<ReportModel>(this),
            [paths = std::move(toCheck), exists = m_services.existsOnDisk, stampOf = m_services.stampOnDisk] {
                std::vector<Found> seen;
                seen.reserve(paths.size());
                for (const std::string& path : paths) {
                    std::optional<ObjectStamp> now = stampOf(path);
                    const bool there = now || exists(path);
                    seen.push_back({path, std::move(now), there});
                }
                return seen;
            },
            [](ReportModel&) { return true; },
            [unrestored, kept = std::move(keptToCheck)](ReportModel& model, std::vector<Found> seen) {
                std::vector<std::string> gone;
                std::vector<std::string> changed;
                std::map<std::string, std::pair<std::optional<ObjectStamp>, bool>> byPath;
                for (Found& f : seen)
                    byPath.emplace(std::move(f.path), std::make_pair(std::move(f.now), f.exists));
                // Confirmed items take their stamps now; the others leave the bin.
                std::vector<CollectedItem> items = model.m_collected;
                for (CollectedItem& item : items) {
                    const auto it = byPath.find(item.path);
                    const auto stamp = kept.find(item.path);
                    if (it == byPath.end() || stamp == kept.end()) continue;
                    const Restored restored =
                        model.confirmRestored(item, stamp->second, it->second.first, it->second.second);
                    if (restored == Restored::gone) gone.push_back(item.path);
                    if (restored == Restored::changed) changed.push_back(item.path);
                }
                if (!model.m_deletionPhase.isBusy()) model.setCollected(std::move(items));
                model.dropUnconfirmed(gone, changed, unrestored);
            });
        return;
    }
    showUnrestoredNotice(unrestored);
}

void ReportModel::dropUnconfirmed(const std::vector<std::string>& gone,
                                  const std::vector<std::string>& changed, Unrestored unrestored) {
    // An emptying that started meanwhile reports what it no longer finds itself.
    if ((!gone.empty() || !changed.empty()) && !m_deletionPhase.isBusy()) {
        const std::unordered_set<std::string> goneSet(gone.begin(), gone.end());
        const std::unordered_set<std::string> changedSet(changed.begin(), changed.end());
        std::vector<CollectedItem> kept;
        for (const CollectedItem& item : m_collected) {
            const bool isGone = goneSet.contains(item.path);
            if ((isGone || changedSet.contains(item.path)) && m_tree->isValid(item.id)) {
                try {
                    m_tree->restore(item.id);
                    ++(isGone ? unrestored.gone : unrestored.changed);
                    if (!isGone && m_onItemsChanged) m_onItemsChanged({parentFolder(item.path)}, false);
                    continue;
                } catch (const EngineLimitError&) {
                    // Cannot go back into the tree: it stays in the bin without a stamp, and emptying fails
                    // it as unproven.
                }
            }
            kept.push_back(item);
        }
        setCollected(std::move(kept));
        relayout();
    }
    showUnrestoredNotice(unrestored);
}

void ReportModel::showUnrestoredNotice(Unrestored unrestored) {
    QStringList sentences;
    if (unrestored.gone > 0)
        sentences << tr("%n items in the Waste bin no longer exist.", "Notice after reopening a scan; plural",
                        unrestored.gone);
    if (unrestored.changed > 0)
        sentences << tr(
            "%n items in the Waste bin were replaced or changed on disk and were taken out of it.",
            "Notice after reopening a scan: items that are not the objects collected; plural",
            unrestored.changed);
    if (unrestored.renumbered > 0)
        sentences << tr("%n items were taken out of the Waste bin: they can't be checked on this disk.",
                        "Notice after reopening a scan of a FAT, exFAT or FUSE disk with items in the Waste "
                        "bin; plural",
                        unrestored.renumbered)
                  << tr("Its file numbers can change when it is mounted again: scan it again before deleting "
                        "from it.",
                        "Follows the notice of Waste bin items taken out on a FAT, exFAT or FUSE disk");
    if (!sentences.isEmpty()) showNotice(sentences.join(u' '));
}

void ReportModel::startDeletion(DeletionMode mode) {
    if (m_collected.empty() || m_deletionPhase.isBusy()) return;
    const BootClock::time_point started = m_services.clock->monotonicNow();
    setDeletionPhase(DeletionPhase::countdown(m_services.clock->wallNow(), started, mode));
    const QPointer<ReportModel> self(this);
    // On the clock the badge's ring reads, which counts time asleep: the ring full is the emptying due.
    m_deletionTask =
        scheduleAtBootTime(*m_services.scheduler, m_services.clock, started + countdownDelay, [self, mode] {
            if (self) self->performDeletion(mode);
        });
}

double ReportModel::countdownElapsed() const {
    if (!m_deletionPhase.is(DeletionPhase::Case::countdown)) return 0;
    return std::chrono::duration<double>(m_services.clock->monotonicNow() - m_deletionPhase.elapsedFrom())
        .count();
}

void ReportModel::cancelDeletion() {
    if (!m_deletionPhase.is(DeletionPhase::Case::countdown)) return;
    m_deletionTask.cancel();
    setDeletionPhase(DeletionPhase::idle());
}

DeletionItem ReportModel::deletionRequest(const CollectedItem& item, DeletionMode mode,
                                          bool& asCollected) const {
    asCollected = true;
    DeletionItem request{item.path, std::nullopt};
    if (!m_tree->isValid(item.id)) return request;
    request.identity = m_tree->identity(item.id);
    request.kind = kindOfRecord(m_tree->flags(item.id));
    // Without the stamp taken when it was collected, nothing proves the object at the path is the one the
    // user saw: it fails as unproven.
    if (!item.stamp) {
        request.identity.reset();
        return request;
    }
    request.stamp = item.stamp;
    request.stopRequested = m_deletionStop;
    // The item's folder is reached from the scanned folder without following a link, each folder checked.
    const std::vector<NodeRef> chain = m_tree->ancestry(item.id);
    std::vector<FileIdentity> folders;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const std::optional<FileIdentity> identity = m_tree->identity(chain[i]);
        if (!identity || identity->device == 0) {
            folders.clear();
            break;
        }
        folders.push_back(*identity);
    }
    if (!folders.empty()) {
        request.scannedFolder = m_tree->rootPathBytes();
        request.folderChain = std::move(folders);
    }
    if (mode == DeletionMode::permanent && request.kind == ItemKind::folder) {
        try {
            // Only what it held when it was collected: a refresh, rescan or reopen since that recorded
            // anything else gives nothing, and nothing of it is removed.
            if (const std::optional<ContentsSeal>& seal = item.seal.get())
                request.contents = RecordedContents::fromTree(*m_tree, item.id, *seal);
            asCollected = request.contents != nullptr;
        } catch (const std::bad_alloc&) {
            // Without the record the whole folder would go, seen or not: the item is not deleted.
            request.identity.reset();
        }
        if (!asCollected) request.identity.reset();
    }
    return request;
}

void ReportModel::performDeletion(DeletionMode mode) {
    const std::vector<CollectedItem> items = m_collected;
    m_deletionStop = std::make_shared<std::atomic<bool>>(false);
    // Each item goes only while its path leads to the object the scan (or the last refresh) recorded there
    // and the user collected; one the tree records nothing to identify by is not deleted at all.
    std::vector<DeletionItem> requests;
    requests.reserve(items.size());
    // Folders whose contents the tree no longer records as they were collected: they stay whole.
    std::vector<bool> changedSince(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        bool asCollected = true;
        requests.push_back(deletionRequest(items[i], mode, asCollected));
        changedSince[i] = !asCollected;
    }
    setDeletionPhase(DeletionPhase::deleting(0, int64_t(items.size()), mode));
    std::shared_ptr<ItemDeleter> deleter = m_services.deleter;
    auto done = std::make_shared<DeletionProgress>(items.size());
    m_deletionProgress = done;
    // The deleting thread only counts; the main thread reads the count once a frame, so that a bin of many
    // small items does not flood it with updates.
    m_progressTask.cancel();
    const QPointer<ReportModel> self(this);
    m_progressTask = m_services.scheduler->schedule(progressInterval, [self] {
        if (self) self->showDeletionProgress();
    });
    const QString unproven =
        tr("Can't be checked against the scan: scan again to delete it",
           "Waste bin item error when the scan recorded nothing that identifies the item");
    // Started by the user and waited for: the normal-priority pool, not the low-priority one.
    runInBackground(
        BackgroundPool::interactive(), QPointer<ReportModel>(this),
        [requests = std::move(requests), deleter, mode, done, unproven = unproven.toStdString(),
         changedSince] {
            std::vector<DeletionItem> proven;
            // Where each proven item stands in the bin, so that the count of finished items stays in bin
            // order (the unproven ones before it fail at once).
            std::vector<std::size_t> binIndex;
            for (std::size_t i = 0; i < requests.size(); ++i)
                if (requests[i].identity) {
                    proven.push_back(requests[i]);
                    binIndex.push_back(i);
                }
            std::vector<DeletionOutcome> finished = deleter->deleteItems(
                proven, mode,
                [done, &binIndex](std::size_t k, const DeletionOutcome& outcome) {
                    if (k == 0 || k > binIndex.size()) return;
                    done->freedBytes[binIndex[k - 1]] = outcome.freedBytes;
                    done->done.store(binIndex[k - 1] + 1, std::memory_order_release);
                },
                [done, &binIndex](std::size_t k, uint64_t freedSoFar) {
                    if (k >= binIndex.size()) return;
                    done->currentFreed.store(freedSoFar, std::memory_order_relaxed);
                    done->current.store(binIndex[k], std::memory_order_release);
                });
            // Back in bin order, the unproven items failing where they stand; a missing outcome names no
            // item, and extra ones stay at the end.
            std::vector<DeletionOutcome> outcomes;
            size_t next = 0;
            for (size_t i = 0; i < requests.size(); ++i) {
                const DeletionItem& request = requests[i];
                if (changedSince[i])
                    outcomes.push_back({request.path, std::nullopt, DeletionResult::notThere});
                else if (!request.identity)
                    outcomes.push_back({request.path, unproven, DeletionResult::failed});
                else if (next < finished.size())
                    outcomes.push_back(std::move(finished[next++]));
                else
                    outcomes.push_back({{}, std::nullopt, DeletionResult::failed});
            }
            for (; next < finished.size(); ++next)
                outcomes.push_back(std::move(finished[next]));
            done->end();
            return outcomes;
        },
        // An emptying settled at quit has been told already.
        [done](ReportModel& model) { return model.m_deletionProgress == done; },
        [items, changedSince, mode](ReportModel& model, std::vector<DeletionOutcome> outcomes) {
            model.finishDeletion(items, changedSince, std::move(outcomes), mode);
        });
}

void ReportModel::leftDisk(NodeRef node) {
    if (!m_tree->isValid(node)) return;
    try {
        m_tree->leftDisk(node);
    } catch (const std::bad_alloc&) {
        // Another link of an object it counted stays uncounted until its folder is read again.
    }
}

void ReportModel::showDeletionProgress() {
    if (!m_deletionPhase.is(DeletionPhase::Case::deleting) || !m_deletionProgress) return;
    const int64_t total = m_deletionPhase.total();
    const int64_t done =
        std::min<int64_t>(int64_t(m_deletionProgress->done.load(std::memory_order_acquire)), total);
    const uint64_t togo = bytesToGo();
    const DeletionPhase phase =
        DeletionPhase::deleting(std::max(done, m_deletionPhase.done()), total, m_deletionPhase.mode());
    if (phase != m_deletionPhase)
        setDeletionPhase(phase);
    else if (togo != m_shownBytesToGo)
        emit deletionPhaseChanged(); // the same item, further along: the figure to go moved
    m_shownBytesToGo = bytesToGo();
    const QPointer<ReportModel> self(this);
    m_progressTask = m_services.scheduler->schedule(progressInterval, [self] {
        if (self) self->showDeletionProgress();
    });
}

uint64_t ReportModel::bytesToGo() const {
    if (!m_deletionPhase.is(DeletionPhase::Case::deleting)) return collectedBytes();
    uint64_t left = 0;
    const std::size_t from =
        std::size_t(std::clamp<int64_t>(m_deletionPhase.done(), 0, int64_t(m_collected.size())));
    for (std::size_t i = from; i < m_collected.size(); ++i)
        left = saturatingAdd(left, m_collected[i].size);
    // The item being removed counts down as it goes: one big folder would otherwise stand still.
    if (m_deletionProgress && from < m_collected.size() &&
        m_deletionProgress->current.load(std::memory_order_acquire) == from)
        left -= std::min(
            {left, m_collected[from].size, m_deletionProgress->currentFreed.load(std::memory_order_relaxed)});
    return left;
}

QString ReportModel::failureText(const DeletionOutcome& outcome, DeletionMode mode) {
    const QString system = QString::fromStdString(outcome.error.value_or(std::string()));
    switch (outcome.errorNumber) {
    case 0:
        return system;
    case EACCES:
    case EPERM:
        return mode == DeletionMode::moveToTrash
                   ? tr("You don't have permission to move it to the Trash.",
                        "Waste bin item error: the system refused the move for lack of permission")
                   : tr("You don't have permission to delete it or something inside it.",
                        "Waste bin item error: the system refused the deletion for lack of permission");
    case EROFS:
        return tr("Its disk is read-only.", "Waste bin item error: the disk cannot be written");
    case EBUSY:
        return tr("It is in use by the system.", "Waste bin item error: the system holds the item (busy)");
    case ENOSPC:
        return tr("The disk is full.", "Waste bin item error: no space left to note the move to the Trash");
    case EIO:
        return tr("The disk reported an error.", "Waste bin item error: input/output error");
    case ENOMEM:
        return tr("There wasn't enough memory to remove it.", "Waste bin item error: out of memory");
    default:
        return tr("It couldn't be removed: the system reports “%1”.",
                  "Waste bin item error; the placeholder is the system's description of the error")
            .arg(system);
    }
}

void ReportModel::finishDeletion(const std::vector<CollectedItem>& items,
                                 const std::vector<bool>& changedSince, std::vector<DeletionOutcome> outcomes,
                                 DeletionMode mode) {
    m_progressTask.cancel();
    m_deletionProgress.reset();
    uint64_t freed = 0;
    int gone = 0;
    uint64_t leftInPlace = 0;
    uint64_t leftInTick = 0;          // of those, the ones only a later reading can prove
    std::vector<QString> keptFolders; // the folders that kept such items
    std::vector<QString> keptWhole;   // the folders left whole: not what was collected any more
    std::vector<CollectedItem> kept;
    std::vector<QString> changedItems; // of kept: the items that were other objects, nothing of them removed
    std::vector<std::string> changedFolders;
    // Items of which something is still on disk that the tree does not show right: read again whole.
    std::vector<std::string> toReread;
    for (size_t i = 0; i < items.size(); ++i) {
        CollectedItem item = items[i];
        // Paired by position, and only when the outcome names the item: a deleter that skipped or added
        // outcomes never gets an item counted as freed.
        if (i >= outcomes.size() || outcomes[i].path != item.path) {
            item.error = tr("The item was not deleted: no result came back for it",
                            "Waste bin item error when emptying gave no outcome for it");
            kept.push_back(std::move(item));
            continue;
        }
        const DeletionOutcome& outcome = outcomes[i];
        // A folder that stays on disk goes back into the tree and is read again whole.
        const auto backIntoTree = [&] {
            if (m_tree->isValid(item.id)) {
                try {
                    m_tree->restore(item.id);
                } catch (const EngineLimitError&) {
                    // Stays out of the totals until the refresh replaces it.
                }
            }
            toReread.push_back(item.path);
        };
        if (i < changedSince.size() && changedSince[i]) {
            // Nothing of it was removed, to be collected anew.
            keptWhole.push_back(item.name);
            backIntoTree();
            continue;
        }
        // What the disk lost, also through an item that failed part-way.
        freed = saturatingAdd(freed, outcome.freedBytes);
        if (outcome.result == DeletionResult::changed) {
            // Nothing of it was removed; the refresh of its folder shows what the path holds now.
            item.error = tr("Changed since it was put in the Waste bin",
                            "Waste bin item error when the item on disk is no longer the one collected");
            changedItems.push_back(item.name);
            changedFolders.push_back(parentFolder(item.path));
            kept.push_back(std::move(item));
        } else if (outcome.error) {
            item.error = failureText(outcome, mode);
            if (outcome.freedBytes > 0) {
                item.size -= std::min(item.size, outcome.freedBytes);
                toReread.push_back(item.path);
            }
            kept.push_back(std::move(item));
        } else if (outcome.leftInPlace > 0) {
            // The folder stays with what appeared in it since.
            leftInPlace = saturatingAdd(leftInPlace, outcome.leftInPlace);
            leftInTick = saturatingAdd(leftInTick, outcome.leftInTick);
            keptFolders.push_back(item.name);
            backIntoTree();
        } else {
            if (!outcome.freedSpace()) ++gone; // nothing was there to remove: it frees nothing
            leftDisk(item.id);
        }
    }
    const int64_t failures = int64_t(kept.size());
    setCollected(std::move(kept));
    setDeletionPhase(
        DeletionPhase::finished({freed, failures, int64_t(items.size()) - failures - gone, gone, mode}));
    // What moved to the Trash is still on the disk: only what went for good was recovered.
    if (m_onDeleted) m_onDeleted(mode == DeletionMode::permanent ? freed : 0);
    if (m_onItemsChanged) {
        if (!changedFolders.empty()) m_onItemsChanged(changedFolders, false);
        if (!toReread.empty()) m_onItemsChanged(toReread, true);
    }
    relayout();
    // An item that changed was not refused: it is not what was collected, and the refresh of its folder
    // shows what is there now (and may take it out of the bin), so the notice says what happened.
    // Every kind of outcome that happened is said, the refusals first: a folder left with items in it must
    // not go unmentioned because another item failed.
    QStringList said;
    if (failures > 0 && changedItems.size() == size_t(failures) && failures == 1)
        said.append(tr("“%1” changed on disk after it went into the Waste bin, so nothing of it was removed. "
                       "Put it in again to delete it as it is now.",
                       "Notice after emptying when the one item kept is no longer the object collected")
                        .arg(DisplayText::isolated(changedItems.front())));
    else if (failures > 0 && changedItems.size() == size_t(failures))
        // A text with a count stays one literal: the plural forms check reads it so.
        // clang-format off
        said.append(tr(
            "%n items changed on disk after they went into the Waste bin, so nothing of them was removed. Put them in again to delete them as they are now.",
            "Notice after emptying when every item kept is no longer the object collected; plural",
            int(std::min<int64_t>(failures, INT_MAX))));
    // clang-format on
    else if (failures > 0)
        said.append(tr("%n items couldn't be removed.", "Notice after emptying the Waste bin; plural",
                       int(std::min<int64_t>(failures, INT_MAX))));
    if (keptWhole.size() == 1)
        said.append(
            tr("“%1” changed on disk after it went into the Waste bin and was left in place. Put it in "
               "again to delete it.",
               "Notice after emptying for good a folder whose contents changed since it was collected")
                .arg(DisplayText::isolated(keptWhole.front())));
    else if (!keptWhole.empty())
        said.append(tr("%n folders that changed since they went into the Waste bin were left in place.",
                       "Notice after emptying for good folders whose contents changed since they were "
                       "collected; plural",
                       int(keptWhole.size())) +
                    u' ' +
                    tr("Put them in again to delete them.",
                       "Follows the notice of folders left in place because they changed since they were "
                       "collected"));
    if (leftInPlace > 0 && leftInTick == leftInPlace && keptFolders.size() == 1)
        said.append(tr("%n items in “%1” were too new for this disk's clock to prove and were left in place.",
                       "Notice after emptying for good a folder holding items too new for the disk's coarse "
                       "clock (whole-second times) to prove them the ones scanned; plural",
                       int(std::min<uint64_t>(leftInPlace, INT_MAX)))
                        .arg(DisplayText::isolated(keptFolders.front())) +
                    u' ' +
                    tr("Put “%1” in the Waste bin again to delete all of it.",
                       "Follows the notice of items too new for the disk's clock")
                        .arg(DisplayText::isolated(keptFolders.front())));
    else if (leftInPlace > 0 && leftInTick == leftInPlace)
        said.append(tr("%n items too new for this disk's clock to prove were left in place.",
                       "Notice after emptying for good folders holding items too new for the disk's coarse "
                       "clock (whole-second times) to prove them the ones scanned; plural",
                       int(std::min<uint64_t>(leftInPlace, INT_MAX))) +
                    u' ' +
                    tr("Put their folders in the Waste bin again to delete all of them.",
                       "Follows the notice of items too new for the disk's clock, in several folders"));
    else if (leftInPlace > 0 && keptFolders.size() == 1)
        said.append(tr("%n items in “%1” may have changed since the scan read them and were left in place.",
                       "Notice after emptying for good a folder holding items the scan did not record as "
                       "they are; plural",
                       int(std::min<uint64_t>(leftInPlace, INT_MAX)))
                        .arg(DisplayText::isolated(keptFolders.front())));
    else if (leftInPlace > 0)
        said.append(tr("%n items that may have changed since the scan read them were left in place.",
                       "Notice after emptying for good folders holding items the scan did not record as they "
                       "are; plural",
                       int(std::min<uint64_t>(leftInPlace, INT_MAX))));
    // With nothing else removed, the panel says it already.
    if (said.isEmpty() && gone > 0 && gone < int64_t(items.size()))
        said.append(
            tr("%n items in the Waste bin were no longer there.", "Notice after emptying; plural", gone));
    if (!said.isEmpty()) showNotice(said.join(u' '));
}

void ReportModel::settleForQuit(std::chrono::milliseconds stopLimit) {
    if (m_deletionPhase.is(DeletionPhase::Case::countdown)) cancelDeletion();
    if (!m_deletionPhase.is(DeletionPhase::Case::deleting) || !m_deletionProgress) return;
    // The removal stops before its next entry; once it has, every figure is final, so what the app says it
    // freed is what the disk lost. Of the items finished, the ones gone from disk are out of the tree for
    // good; one still there failed, as at the end of an emptying.
    const std::shared_ptr<DeletionProgress> progress = std::move(m_deletionProgress);
    if (m_deletionStop) m_deletionStop->store(true);
    const bool ended = progress->waitEnded(stopLimit);
    const std::size_t done =
        std::min<std::size_t>(progress->done.load(std::memory_order_acquire), m_collected.size());
    m_progressTask.cancel();
    uint64_t freed = 0;
    // A removal that did not stop in time is counted as far as it had got.
    if (!ended && done < m_collected.size() && progress->current.load(std::memory_order_acquire) == done)
        freed = saturatingAdd(freed, progress->currentFreed.load(std::memory_order_relaxed));
    std::vector<CollectedItem> kept;
    std::vector<std::string> unsettled;
    for (std::size_t i = 0; i < m_collected.size(); ++i) {
        const CollectedItem& item = m_collected[i];
        struct stat st {};
        if (i < done) freed = saturatingAdd(freed, progress->freedBytes[i]);
        if (i < done && ::lstat(item.path.c_str(), &st) != 0 && errno == ENOENT) {
            leftDisk(item.id);
            continue;
        }
        // Not started, or stopped part-way: read again at the next launch.
        if (i >= done || progress->freedBytes[i] > 0) unsettled.push_back(item.path);
        kept.push_back(item);
    }
    m_unsettledPaths = std::move(unsettled);
    const int64_t left = int64_t(kept.size());
    const int64_t removed = int64_t(m_collected.size()) - left;
    const DeletionMode mode = m_deletionPhase.mode();
    setCollected(std::move(kept));
    setDeletionPhase(DeletionPhase::finished({freed, left, removed, 0, mode}));
    if (m_onDeleted) m_onDeleted(mode == DeletionMode::permanent ? freed : 0);
}

void ReportModel::showNotice(const QString& text) {
    setNotice(text);
    m_noticeTask.cancel();
    if (m_noticeHeld) return;
    const QPointer<ReportModel> self(this);
    m_noticeTask = m_services.scheduler->schedule(noticeDuration, [self] {
        if (self) self->setNotice(std::nullopt);
    });
}

void ReportModel::holdNotice(bool held) {
    if (m_noticeHeld == held) return;
    m_noticeHeld = held;
    if (held)
        m_noticeTask.cancel();
    else if (m_notice)
        showNotice(*m_notice);
}

void ReportModel::notifyCollection() {
    if (m_onCollectionChanged) m_onCollectionChanged(m_collectedPaths);
}

} // namespace hv
