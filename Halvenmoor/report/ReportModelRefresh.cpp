// Following live refreshes of the tree, and the hidden-space panel's listings.
#include "report/ReportModel.h"

#include "platform/BackgroundJob.h"
#include "platform/SnapshotLister.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"

#include <QPointer>
#include <algorithm>
#include <unordered_set>

namespace hv {

std::optional<NodeRef> ReportModel::refind(NodeRef before, const std::string& path,
                                           const std::unordered_set<NodeRef>& gone) const {
    const std::optional<NodeRef> now = nodeAtPath(path);
    // A handle the refresh let go never stands for anything again, whatever its slot holds meanwhile.
    if (!now || gone.contains(*now) || !isLive(*now)) return std::nullopt;
    return isSameObject(before, *now) ? now : std::nullopt;
}

bool ReportModel::isSameObject(NodeRef before, NodeRef now) const {
    // `before` is the old record, still readable: what the tree records to identify an object compares here.
    if (m_tree->isDirectory(before) != m_tree->isDirectory(now)) return false;
    // Where both records carry an identity it decides; a record without one (an older saved scan) is taken
    // by its kind, and the deletion checks it again before removing anything.
    const std::optional<FileIdentity> was = m_tree->identity(before);
    const std::optional<FileIdentity> is = m_tree->identity(now);
    return !was || !is || *was == *is;
}

void ReportModel::applyRefresh(const std::unordered_map<NodeRef, NodeRef>& remap,
                               const std::vector<NodeRef>& dropped) {
    if (remap.empty() && dropped.empty()) return;
    const std::unordered_set<NodeRef> gone(dropped.begin(), dropped.end());
    // One simultaneous substitution: each held ref is looked up once.
    const auto moved = [&](NodeRef ref) {
        const auto it = remap.find(ref);
        return it == remap.end() ? ref : it->second;
    };
    const auto isGone = [&](NodeRef ref) { return gone.contains(ref); };
    // Dropped itself, or below a dropped folder: a replacing refresh renews every handle under the folders it
    // scanned again, and what still exists at its path is the same object under a new handle.
    const auto isLost = [&](NodeRef ref) { return isGone(ref) || (!gone.empty() && !isLive(moved(ref))); };
    const auto again = [&](NodeRef ref) { return refind(ref, m_tree->pathBytes(ref), gone); };
    // The handle after this refresh; none when what it stood for is gone.
    const auto followed = [&](NodeRef ref) { return isLost(ref) ? again(ref) : std::optional(moved(ref)); };
    m_shownMoved = m_shownMoved || touchesShown(remap, gone);

    // Bin items first: a node found again goes back out of the tree before the view looks at it.
    std::vector<CollectedItem> items;
    items.reserve(m_collected.size());
    for (const CollectedItem& item : m_collected) {
        CollectedItem copy = item;
        if (isLost(item.id)) {
            const std::optional<NodeRef> found = refind(item.id, item.path, gone);
            if (!found || refusal(*found) || isInsideBin(*found)) {
                ++m_vanishedItems;
                continue;
            }
            m_tree->remove(*found);
            copy.id = *found;
            copy.size = m_tree->size(*found);
        } else {
            copy.id = moved(item.id);
        }
        items.push_back(std::move(copy));
    }
    setCollected(std::move(items));

    if (m_focusDropped) {
        // Follow the folder the focus was dropped from; a dropped record still names its parent.
        if (isGone(m_focusAnchor))
            m_focusAnchor = m_tree->isValid(m_focusAnchor)
                                ? m_tree->parent(m_focusAnchor).value_or(m_tree->root())
                                : m_tree->root();
        else
            m_focusAnchor = moved(m_focusAnchor);
    } else if (isLost(m_focus)) {
        if (const std::optional<NodeRef> self = again(m_focus)) {
            setFocus(*self);
        } else {
            // Dropped for good: the nearest folder above it that still exists (the root always does).
            m_focusDropped = true;
            m_focusAnchor = m_tree->root();
            const std::vector<NodeRef> chain = m_tree->ancestry(m_focus);
            for (auto it = chain.rbegin() + 1; it < chain.rend(); ++it)
                if (const std::optional<NodeRef> above = again(*it)) {
                    m_focusAnchor = *above;
                    break;
                }
        }
    } else {
        setFocus(moved(m_focus));
    }

    if (m_subsetStart) {
        const std::optional<NodeRef> start = followed(*m_subsetStart);
        if (!start) m_viewMoved = true;
        setSubsetStart(start);
    }

    const auto follow = [&](const std::vector<Place>& places) {
        std::vector<Place> result;
        result.reserve(places.size());
        for (const Place& p : places) {
            const std::optional<NodeRef> node = followed(p.node);
            if (!node) continue;
            Place q{*node, std::nullopt};
            if (p.subsetStart) q.subsetStart = followed(*p.subsetStart);
            result.push_back(q);
        }
        return result;
    };
    setBackStack(follow(m_backStack), false);
    setForwardStack(follow(m_forwardStack), false);

    const auto followKey = [&](std::optional<SegmentKey> key) -> std::optional<SegmentKey> {
        if (!key || key->variant == SegmentKey::Variant::hidden) return key;
        if (isGone(key->ref)) return std::nullopt;
        return SegmentKey{key->variant, moved(key->ref)};
    };
    setChartHover(followKey(m_chartHover));
    setListHover(followKey(m_listHover));
    setChartMenuTarget(followKey(m_chartMenuTarget));
}

bool ReportModel::touchesShown(const std::unordered_map<NodeRef, NodeRef>& remap,
                               const std::unordered_set<NodeRef>& gone) const {
    const auto touched = [&](NodeRef ref) { return remap.contains(ref) || gone.contains(ref); };
    if (touched(m_layout.focus()) || (m_layout.subsetStart() && touched(*m_layout.subsetStart())))
        return true;
    if (std::any_of(m_layoutChain.begin(), m_layoutChain.end(), touched)) return true;
    for (const std::vector<SunburstSegment>& ring : m_layout.rings())
        for (const SunburstSegment& segment : ring)
            if ((segment.key.variant != SegmentKey::Variant::hidden && touched(segment.key.ref)) ||
                (segment.firstMerged && touched(*segment.firstMerged)))
                return true;
    return false;
}

uint64_t ReportModel::refreshThreshold(uint64_t displayed) {
    return displayed <= 1'999'999'999 ? 1'000'000 : displayed / 2000;
}

void ReportModel::treeDidChange(uint64_t visibleBytes) {
    bool viewChanged = m_viewMoved;
    if (m_focusDropped || !isLive(m_focus)) {
        const NodeRef start = m_focusDropped ? m_focusAnchor : m_focus;
        const NodeRef reached = m_tree->isValid(start) ? m_tree->nearestAttached(start) : m_tree->root();
        setFocus(isLive(reached) ? reached : m_tree->root());
        setSubsetStart(std::nullopt);
        viewChanged = true;
    }
    if (m_subsetStart && !isLive(*m_subsetStart)) {
        setSubsetStart(std::nullopt);
        viewChanged = true;
    }

    const auto attachedKey = [&](std::optional<SegmentKey> key) -> std::optional<SegmentKey> {
        if (!key || key->variant == SegmentKey::Variant::hidden) return key;
        return isLive(key->ref) ? key : std::nullopt;
    };
    setChartHover(attachedKey(m_chartHover));
    setListHover(attachedKey(m_listHover));
    setChartMenuTarget(attachedKey(m_chartMenuTarget));

    const auto attachedPlaces = [&](const std::vector<Place>& places) {
        std::vector<Place> result;
        for (const Place& p : places)
            if (isLive(p.node)) result.push_back(p);
        return result;
    };
    setBackStack(attachedPlaces(m_backStack), false);
    setForwardStack(attachedPlaces(m_forwardStack), false);

    int64_t vanished = m_vanishedItems;
    std::vector<CollectedItem> items;
    for (const CollectedItem& item : m_collected) {
        if (isLive(item.id))
            items.push_back(item);
        else
            ++vanished;
    }
    setCollected(std::move(items));
    m_focusDropped = false;
    m_focusAnchor = NodeRef::none();
    m_viewMoved = false;
    const bool shownMoved = std::exchange(m_shownMoved, false);
    m_vanishedItems = 0;
    if (vanished > 0) {
        // A live update cannot tell a move (of the item or a folder above it) from a deletion.
        // A text with a count stays one literal: the plural forms check reads it so.
        // clang-format off
        showNotice(tr(
            "%n items in the Waste bin were moved or deleted outside Halvenmoor and left it. If moved, put them in again where they are now.",
            "Notice during live updates; plural", int(vanished)));
        // clang-format on
        notifyCollection();
    }

    // Segments, rows and crumbs name nodes by handle: once one of them moved, the layout is built again even
    // for a change too small to see (the chart keeps a picture that did not change still).
    if (viewChanged || shownMoved || visibleBytes >= refreshThreshold(displayedBytes())) relayout();
}

void ReportModel::hiddenInfoDidChange() {
    if (!m_showsHiddenInfo) return;
    setChartHover(std::nullopt);
    loadSnapshotsIfNeeded();
}

void ReportModel::loadSnapshotsIfNeeded() {
    if (m_snapshots || m_snapshotsRequested || !isVolumeRoot()) return;
    m_snapshotsRequested = true;
    std::shared_ptr<SnapshotLister> lister = m_services.snapshots;
    runInBackground(
        BackgroundPool::shared(), QPointer<ReportModel>(this),
        [lister, path = m_tree->rootPathBytes()] { return lister->listLocalSnapshots(path); },
        [](ReportModel&) { return true; },
        [](ReportModel& model, std::vector<std::string> names) { model.setSnapshots(std::move(names)); });
}

void ReportModel::noteListed(const std::string& folder, std::chrono::system_clock::time_point at,
                             bool whole) {
    const std::optional<NodeRef> node = nodeAtPath(folder);
    if (!node) return;
    m_listedAt[folder] = {at, m_tree->record(*node).inode};
    if (!whole) return;
    // Each folder below was listed in the same reading.
    std::vector<std::pair<NodeRef, std::string>> below{{*node, folder}};
    while (!below.empty()) {
        const auto [ref, path] = std::move(below.back());
        below.pop_back();
        for (const NodeRef child : m_tree->children(ref)) {
            if (!m_tree->isDirectory(child)) continue;
            std::string childPath = path == "/" ? path : path + "/";
            childPath.append(m_tree->nameBytes(child));
            m_listedAt[childPath] = {at, m_tree->record(child).inode};
            below.emplace_back(child, std::move(childPath));
        }
    }
}

std::vector<std::pair<NodeRef, ObjectStamp>> ReportModel::binStampsIn(NodeRef folder) const {
    std::vector<std::pair<NodeRef, ObjectStamp>> found;
    for (const CollectedItem& item : m_collected)
        if (item.stamp && m_tree->isValid(item.id) && m_tree->parent(item.id) == folder)
            found.emplace_back(item.id, *item.stamp);
    return found;
}

void ReportModel::takeOutReplaced(const std::vector<NodeRef>& items) {
    if (items.empty() || m_deletionPhase.isBusy()) return;
    std::vector<CollectedItem> kept;
    int taken = 0;
    for (const CollectedItem& item : m_collected) {
        if (std::find(items.begin(), items.end(), item.id) == items.end()) {
            kept.push_back(item);
            continue;
        }
        try {
            m_tree->restore(item.id);
        } catch (const EngineLimitError&) {
            // Its record goes with the refresh that follows; nothing of the new object is in the bin.
        }
        ++taken;
    }
    if (taken == 0) return;
    setCollected(std::move(kept));
    notifyCollection();
    showNotice(tr("%n items in the Waste bin changed on disk and were taken out of it.",
                  "Notice when a refresh finds other objects at the paths of Waste bin items; plural",
                  taken));
}

} // namespace hv
