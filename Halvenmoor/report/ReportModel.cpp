/*
 * Holds the state of one report page, including its focus node, page start, hovers, history
 * stacks, collected items, deletion phase and hidden-space view. Each setter emits its change
 * signal only when the value really differs, unless forced. Moves go through navigate, which
 * checks that nodes are live, optionally pushes the old place onto the back stack and clears the
 * forward one, then relayouts. goBack and goForward move places between the two stacks themselves
 * and call navigate without recording. Keyboard moves are computed by ReportKeys, and the result
 * goes into the chart or list hover while the other is cleared, so at most one area holds a
 * selection.
 */
#include "report/ReportModel.h"

#include "model/Source.h"
#include "platform/NullSnapshotLister.h"
#include "platform/TerminalLauncher.h"
#include "platform/linux/EngineItemDeleter.h"
#include "report/LegendContent.h"
#include "tree/FileTree.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace hv {

namespace {

// Returns whether the field changed, and moves the value in only then. Example: assigning 3 to a
// field holding 3 returns false, so callers emit nothing.
template <class T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace

ReportModel::ReportModel(std::shared_ptr<Source> source, std::shared_ptr<FileTree> tree,
                         ReportServices services, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_tree(std::move(tree)), m_services(std::move(services)) {
    // Missing required pieces throw, while the optional services get the defaults below.
    if (!m_source || !m_tree) throw std::invalid_argument("ReportModel needs a source and a tree");
    if (!m_services.scheduler || !m_services.clock)
        throw std::invalid_argument("ReportModel needs a scheduler and a clock");
    if (!m_services.deleter) m_services.deleter = std::make_shared<EngineItemDeleter>();
    if (!m_services.snapshots) m_services.snapshots = std::make_shared<NullSnapshotLister>();
    if (!m_services.existsOnDisk)
        m_services.existsOnDisk = [](const std::string& path) {
            struct stat st {};
            // Unreadable is not gone: only what certainly is not there any more counts as gone.
            return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
        };
    if (!m_services.stampOnDisk)
        m_services.stampOnDisk = [](const std::string& path) {
            return ObjectStamp::take(AT_FDCWD, path.c_str());
        };
    // The page starts at the root, and the layout is built before any caller can ask for it.
    m_focus = m_tree->root();
    buildShownLayout();
}

ReportModel::~ReportModel() = default;

bool ReportModel::isLive(NodeRef ref) const {
    // A live node must be non-none, valid and still attached; refreshes can leave a stored NodeRef
    // failing either tree check.
    return !ref.isNone() && m_tree->isValid(ref) && m_tree->isAttached(ref);
}

QString ReportModel::displayName(NodeRef ref) const {
    // The root shows the source's name instead of its name in the tree.
    if (ref == m_tree->root()) return m_source->name();
    return QString::fromStdString(m_tree->name(ref));
}

// ---- setters ----

void ReportModel::setFocus(NodeRef node) {
    if (assign(m_focus, node)) emit focusChanged();
}

void ReportModel::setSubsetStart(std::optional<NodeRef> start) {
    if (assign(m_subsetStart, start)) emit subsetStartChanged();
}

void ReportModel::setChartHover(std::optional<SegmentKey> key) {
    if (assign(m_chartHover, key)) emit chartHoverChanged();
}

void ReportModel::setListHover(std::optional<SegmentKey> key) {
    if (assign(m_listHover, key)) emit listHoverChanged();
}

void ReportModel::setChartMenuTarget(std::optional<SegmentKey> key) {
    if (assign(m_chartMenuTarget, key)) emit chartMenuTargetChanged();
}

void ReportModel::setCollected(std::vector<CollectedItem> items) {
    if (!assign(m_collected, std::move(items))) return;
    // The cached paths are rebuilt only when the list actually changed.
    m_collectedPaths = collectedPaths();
    emit collectedChanged();
}

void ReportModel::setDeletionPhase(DeletionPhase phase) {
    // The old state is taken before assigning, so the callback fires only when isDeleting flips,
    // not on every phase change.
    const bool wasDeleting = isDeleting();
    if (!assign(m_deletionPhase, phase)) return;
    emit deletionPhaseChanged();
    if (wasDeleting != isDeleting() && m_onDeletingChanged) m_onDeletingChanged();
}

void ReportModel::setNotice(std::optional<QString> notice) {
    if (assign(m_notice, std::move(notice))) emit noticeChanged();
}

void ReportModel::setBackStack(std::vector<Place> places, bool always) {
    // `always` forces the signal for an equal stack, so history listeners refresh even when
    // nothing moved.
    if (assign(m_backStack, std::move(places)) || always) emit backStackChanged();
}

void ReportModel::setForwardStack(std::vector<Place> places, bool always) {
    if (assign(m_forwardStack, std::move(places)) || always) emit forwardStackChanged();
}

void ReportModel::setSnapshots(std::vector<std::string> names) {
    if (assign(m_snapshots, std::optional<std::vector<std::string>>(std::move(names))))
        emit snapshotsChanged();
}

void ReportModel::setShowsHiddenInfo(bool shows) {
    if (assign(m_showsHiddenInfo, shows)) emit showsHiddenInfoChanged();
    // hiddenInfoDidChange runs even when the value was already `shows`.
    hiddenInfoDidChange();
}

// ---- focus, page and history ----

void ReportModel::navigate(NodeRef node, std::optional<NodeRef> pageStart, bool record) {
    // The hidden-space view is turned off before the same-place check, so navigating to the
    // current place still leaves that view.
    if (!isLive(node) || (pageStart && !isLive(*pageStart))) return;
    if (m_showsHiddenInfo) setShowsHiddenInfo(false);
    if (m_focus == node && m_subsetStart == pageStart) return;
    // A recorded move pushes the place being left and empties the forward history, as any new
    // branch does.
    if (record) {
        std::vector<Place> back = m_backStack;
        back.push_back({m_focus, m_subsetStart});
        setBackStack(std::move(back), true);
        setForwardStack({}, true);
    }
    setFocus(node);
    setSubsetStart(pageStart);
    // Hovers are cleared because their keys belong to the layout being replaced.
    setChartHover(std::nullopt);
    setListHover(std::nullopt);
    relayout();
}

void ReportModel::zoomOut() {
    // The order matters: the hidden view is left first, then the page of small items, and only
    // then does focus move to the parent.
    if (m_showsHiddenInfo) {
        setShowsHiddenInfo(false);
        return;
    }
    if (m_subsetStart) {
        navigate(m_focus, std::nullopt, true);
        return;
    }
    const std::optional<NodeRef> parent = m_tree->parent(m_focus);
    if (!parent) return;
    // A parent that is neither the root nor a directory is not navigated to, and zoomOut then does
    // nothing.
    if (*parent == m_tree->root() || m_tree->isDirectory(*parent)) navigate(*parent, std::nullopt, true);
}

bool ReportModel::isAtTop() const {
    return m_focus == m_tree->root() && !m_subsetStart && !m_showsHiddenInfo;
}

void ReportModel::goBack() {
    if (m_showsHiddenInfo) {
        setShowsHiddenInfo(false);
        return;
    }
    std::vector<Place> back = m_backStack;
    // An empty history still emits backStackChanged, so listeners see the command was handled.
    if (back.empty()) {
        setBackStack(std::move(back), true);
        return;
    }
    Place place = back.back();
    back.pop_back();
    setBackStack(std::move(back), true);
    std::vector<Place> forward = m_forwardStack;
    forward.push_back({m_focus, m_subsetStart});
    setForwardStack(std::move(forward), true);
    // A page start that a refresh let go of shows the folder without page.
    if (place.subsetStart && !isLive(*place.subsetStart)) place.subsetStart.reset();
    // Recording is off because the stacks were already updated above.
    navigate(place.node, place.subsetStart, false);
}

void ReportModel::goForward() {
    std::vector<Place> forward = m_forwardStack;
    if (forward.empty()) {
        setForwardStack(std::move(forward), true);
        return;
    }
    Place place = forward.back();
    forward.pop_back();
    setForwardStack(std::move(forward), true);
    std::vector<Place> back = m_backStack;
    back.push_back({m_focus, m_subsetStart});
    setBackStack(std::move(back), true);
    if (place.subsetStart && !isLive(*place.subsetStart)) place.subsetStart.reset();
    navigate(place.node, place.subsetStart, false);
}

NodeRef ReportModel::targetNode() const {
    // A chart hover that is not a node falls back to the focus and never to the list hover.
    if (m_chartHover) return m_chartHover->variant == SegmentKey::Variant::node ? m_chartHover->ref : m_focus;
    if (m_listHover && m_listHover->variant == SegmentKey::Variant::node) return m_listHover->ref;
    return m_focus;
}

bool ReportModel::hoverIsDirectory() const {
    const std::optional<SegmentKey> key = m_chartHover ? m_chartHover : m_listHover;
    if (!key) return false;
    switch (key->variant) {
    // The small-items group counts as a folder because opening it shows a page of that folder.
    case SegmentKey::Variant::smaller:
        return true;
    case SegmentKey::Variant::hidden:
        return false;
    case SegmentKey::Variant::node:
        return m_tree->isValid(key->ref) && m_tree->isDirectory(key->ref);
    }
    return false;
}

void ReportModel::openHovered() {
    const std::optional<SegmentKey> key = m_chartHover ? m_chartHover : m_listHover;
    if (!key) return;
    if (key->variant == SegmentKey::Variant::node) {
        if (isLive(key->ref) && m_tree->isDirectory(key->ref)) navigate(key->ref, std::nullopt, true);
        return;
    }
    if (key->variant != SegmentKey::Variant::smaller) return;
    std::optional<SunburstSegment> segment = m_layout.segment(*key);
    // When the current layout does not show the key, as can happen for a legend row, the focus's
    // ring layout is asked instead.
    if (!segment) segment = ringLayout(m_focus).segment(*key);
    if (segment) openSmallerObjects(*segment);
}

void ReportModel::openSmallerObjects(const SunburstSegment& segment) {
    if (segment.kind != SunburstSegment::Kind::smallerObjects || !segment.firstMerged) return;
    const NodeRef first = *segment.firstMerged;
    if (!isLive(first)) return;
    // The focus becomes the first merged node's parent, and the page starts at that node.
    if (const std::optional<NodeRef> parent = m_tree->parent(first)) navigate(*parent, first, true);
}

void ReportModel::openSegment(const SunburstSegment& segment) {
    switch (segment.kind) {
    case SunburstSegment::Kind::hiddenSpace:
        setShowsHiddenInfo(true);
        break;
    case SunburstSegment::Kind::smallerObjects:
        openSmallerObjects(segment);
        break;
    case SunburstSegment::Kind::directory:
        if (const std::optional<NodeRef> node = segment.node();
            node && isLive(*node) && (*node == m_tree->root() || m_tree->isDirectory(*node)))
            navigate(*node, std::nullopt, true);
        break;
    // Files have nothing to open, so the selection stays.
    case SunburstSegment::Kind::file:
        break;
    }
}

namespace {

// The segments of the legend's rows, in order.
std::vector<SunburstSegment> legendSegments(const ReportModel& report) {
    std::vector<SunburstSegment> segments;
    // The rows are rebuilt from LegendContent each time, so they always match the current state.
    for (const LegendContent::Row& row : LegendContent::of(report).rows)
        segments.push_back(row.segment);
    return segments;
}

} // namespace

void ReportModel::moveSelection(ReportKeys::Area area, ReportKeys::Step step) {
    if (area == ReportKeys::Area::chart) {
        // Clearing the other area's hover first keeps a single keyboard selection.
        setListHover(std::nullopt);
        setChartHover(ReportKeys::stepInChart(m_layout, m_chartHover, step));
        return;
    }
    setChartHover(std::nullopt);
    std::vector<SegmentKey> rows;
    for (const SunburstSegment& segment : legendSegments(*this))
        rows.push_back(segment.key);
    setListHover(ReportKeys::stepInList(rows, m_listHover, step));
}

void ReportModel::keyboardEntered(ReportKeys::Area area) {
    // Entering one area drops the other area's selection so the two never both show one.
    if (area == ReportKeys::Area::legend)
        setChartHover(std::nullopt);
    else
        setListHover(std::nullopt);
}

void ReportModel::openSelection(ReportKeys::Area area) {
    const std::optional<SegmentKey> key = area == ReportKeys::Area::chart ? m_chartHover : m_listHover;
    if (!key) return;
    if (area == ReportKeys::Area::chart) {
        if (const std::optional<SunburstSegment> segment = m_layout.segment(*key)) openSegment(*segment);
        return;
    }
    for (const SunburstSegment& segment : legendSegments(*this))
        if (segment.key == *key) {
            openSegment(segment);
            return;
        }
}

void ReportModel::zoomOutSelecting(ReportKeys::Area area) {
    const NodeRef left = m_focus;
    const int64_t version = m_layoutVersion;
    zoomOut();
    // An unchanged layout version or focus means zoomOut did not move to a parent: only the hidden
    // view or the page was left, and nothing is selected.
    if (m_layoutVersion == version || m_focus == left) return;
    // After zooming from /a/b to /a, the segment or row for b is selected when it is shown, so the
    // keyboard continues where it came from.
    const SegmentKey key = SegmentKey::node(left);
    if (area == ReportKeys::Area::chart) {
        if (m_layout.segment(key)) setChartHover(key);
        return;
    }
    for (const SunburstSegment& segment : legendSegments(*this))
        if (segment.key == key) {
            setListHover(key);
            return;
        }
}

void ReportModel::openInTerminal(NodeRef node) {
    if (!isLive(node) || !m_services.terminal) return;
    NodeRef folder = node;
    // A file opens the terminal in its parent folder, falling back to the root when it has no
    // parent.
    if (node != m_tree->root() && !m_tree->isDirectory(node))
        folder = m_tree->parent(node).value_or(m_tree->root());
    m_services.terminal->openTerminal(m_tree->pathBytes(folder));
}

std::vector<NodeRef> ReportModel::collectedNodes() const {
    std::vector<NodeRef> nodes;
    nodes.reserve(m_collected.size());
    for (const CollectedItem& item : m_collected)
        nodes.push_back(item.id);
    return nodes;
}

std::vector<std::optional<CollectedStamp>> ReportModel::collectedStamps() const {
    std::vector<std::optional<CollectedStamp>> stamps;
    stamps.reserve(m_collected.size());
    for (const CollectedItem& item : m_collected)
        stamps.push_back(item.stamp && item.collectedAt
                             ? std::optional<CollectedStamp>(
                                   CollectedStamp{*item.stamp, *item.collectedAt, item.seal.get()})
                             : std::nullopt);
    return stamps;
}

std::vector<std::string> ReportModel::collectedPaths() const {
    std::vector<std::string> paths;
    paths.reserve(m_collected.size());
    for (const CollectedItem& item : m_collected)
        paths.push_back(item.path);
    return paths;
}

} // namespace hv
