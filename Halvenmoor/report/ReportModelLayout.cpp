// The layout, figures and texts the report derives from its state for drawing.
#include "report/ReportModel.h"

#include "base/ByteSize.h"
#include "base/SaturatingAdd.h"
#include "look/SegmentColor.h"
#include "look/Theme.h"
#include "model/DisplayText.h"
#include "model/Source.h"
#include "tree/FileTree.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv {

namespace {

// Clamps a signed volume figure for the unsigned arithmetic below, e.g. -1 becomes 0.
uint64_t atLeastZero(int64_t v) {
    return v < 0 ? 0 : uint64_t(v);
}

QString sizeText(uint64_t bytes) {
    return QString::fromStdString(ByteSize::string(bytes));
}

} // namespace

// All three figures are zero when the source kind carries no volume info, so callers see a volume
// of no size.
ReportModel::Capacity ReportModel::capacity() const {
    const VolumeInfo* info = m_source->kind().volumeInfo();
    if (!info) return {};
    return {atLeastZero(info->totalCapacity), atLeastZero(info->availableCapacity),
            atLeastZero(info->importantAvailableCapacity)};
}

// True only when the tree's root path equals the volume path byte for byte; every volume-wide
// figure in this file is gated on it.
bool ReportModel::isVolumeRoot() const {
    const VolumeInfo* info = m_source->kind().volumeInfo();
    return info && info->path == m_tree->rootPathBytes();
}

// Gives the share of a full circle the root ring spans. E.g. total 1000, available 400 gives used
// 600; with tree plus bin at 500 the larger, 600, gives 0.6. Non-volume roots, a zero total and a
// zero result all give 1.0, and counts above the total clamp to 1.0.
double ReportModel::rootSweepFraction() const {
    const Capacity c = capacity();
    if (!isVolumeRoot() || c.total == 0) return 1.0;
    const uint64_t used = c.total > c.available ? c.total - c.available : 0;
    // Network and FUSE mounts may report as much available as total: the chart still spans what the tree
    // and the bin hold, never nothing.
    const uint64_t counted = saturatingAdd(m_tree->size(m_tree->root()), collectedBytes());
    const double fraction = double(std::max(used, counted)) / double(c.total);
    return fraction > 0 ? std::min(fraction, 1.0) : 1.0;
}

// Options for the chart as shown; buildLayout keeps hiddenBytes and rootSweepFraction from here
// and replaces the other four.
SunburstLayout::Options ReportModel::layoutOptions() const {
    return {.maxDepth = SunburstLayout::chartMaxDepth,
            .minAngle = SunburstLayout::chartMinAngle,
            .hiddenBytes = hiddenBytes(),
            .rootSweepFraction = rootSweepFraction(),
            .subsetStart = m_subsetStart,
            .hueRange = hueRange()};
}

SunburstLayout ReportModel::buildLayout(NodeRef focus, std::optional<NodeRef> page, int maxDepth,
                                        double minAngle, std::optional<Range> hues) const {
    SunburstLayout::Options options = layoutOptions();
    options.maxDepth = maxDepth;
    options.minAngle = minAngle;
    options.subsetStart = page;
    options.hueRange = hues;
    return SunburstLayout(*m_tree, focus, options);
}

// The layout and the focus's ancestry are rebuilt together because touchesShown checks both
// against a refresh's remapped handles.
void ReportModel::buildShownLayout() {
    m_layout = SunburstLayout(*m_tree, m_focus, layoutOptions());
    m_layoutChain = m_tree->ancestry(m_focus);
}

// The version is bumped after layoutChanged, so listeners of layoutVersionChanged see the new
// count.
void ReportModel::relayout() {
    buildShownLayout();
    emit layoutChanged();
    ++m_layoutVersion;
    emit layoutVersionChanged();
}

// Used space that neither the tree nor the bin accounts for. E.g. total 1000, available 400,
// counted 450 gives 600 - 450 = 150; zero when counted reaches used or off a volume root.
uint64_t ReportModel::hiddenBytes() const {
    if (!isVolumeRoot()) return 0;
    const Capacity c = capacity();
    const uint64_t used = c.total > c.available ? c.total - c.available : 0;
    const uint64_t counted = saturatingAdd(m_tree->size(m_tree->root()), collectedBytes());
    return used > counted ? used - counted : 0;
}

// Saturating, so a huge sum caps instead of wrapping.
uint64_t ReportModel::collectedBytes() const {
    uint64_t sum = 0;
    for (const CollectedItem& item : m_collected)
        sum = saturatingAdd(sum, item.size);
    return sum;
}

// On a small-items page the layout's own total is the whole; at the root the hidden space counts
// as part of the chart.
uint64_t ReportModel::displayedBytes() const {
    if (m_subsetStart) return m_layout.totalBytes();
    const uint64_t size = m_tree->size(m_focus);
    return m_focus == m_tree->root() ? saturatingAdd(size, hiddenBytes()) : size;
}

// No override at the unzoomed root; any zoom or small-items page uses the zoomed range.
std::optional<ReportModel::Range> ReportModel::hueRange() const {
    if (m_focus == m_tree->root() && !m_subsetStart) return std::nullopt;
    return SunburstLayout::zoomedHueRange;
}

ReportModel::Range ReportModel::nodeHueRange(NodeRef node) const {
    if (!isLive(node)) return {};
    const uint64_t hidden = hiddenBytes();
    const Range band = SunburstLayout::hueRange(*m_tree, node, hidden);
    if (!hueRange() || node == m_focus) return band;
    const std::vector<NodeRef> chain = m_tree->ancestry(node);
    if (std::find(chain.begin(), chain.end(), m_focus) == chain.end()) return band;
    const Range focusBand = SunburstLayout::hueRange(*m_tree, m_focus, hidden);
    uint64_t total = saturatingAdd(m_tree->size(m_tree->root()), hidden);
    // An empty tree with no hidden space would divide by zero.
    if (total == 0) total = 1;
    const double m = focusBand.lower + double(m_layout.skippedBytes()) / double(total);
    const double t = 0.9 / std::max(focusBand.upper - m, 1e-12);
    const double a = (band.lower - m) * t;
    const double b = (band.upper - m) * t;
    // Upper is never below lower.
    return {a, std::max(a, b)};
}

// Non-focus rings always start at the node's full contents, not at a small-items page.
SunburstLayout ReportModel::ringLayout(NodeRef node) const {
    if (!isLive(node)) return {};
    if (node == m_focus)
        return buildLayout(node, m_subsetStart, SunburstLayout::legendMaxDepth, SunburstLayout::chartMinAngle,
                           hueRange());
    double minAngle = SunburstLayout::chartMinAngle;
    if (const std::optional<Range> angles = m_layout.angleRange(node, *m_tree)) {
        const double circle = node == m_tree->root() ? m_layout.sweep() : 2 * std::numbers::pi;
        // Scales the chart's minimum by how much the ring enlarges the node's arc. E.g. a node
        // spanning π/2 of 2π gets four times chartMinAngle; at the root the circle is the partial
        // sweep. Without an arc on the chart the plain minimum applies.
        minAngle = circle * SunburstLayout::chartMinAngle / std::max(angles->upper - angles->lower, 1e-6);
    }
    return buildLayout(node, std::nullopt, SunburstLayout::legendMaxDepth, minAngle, nodeHueRange(node));
}

// The root uses text color, live folders the middle of their hue band, and everything else the
// file colors.
DynamicColor ReportModel::itemColor(NodeRef node) const {
    if (m_tree->isValid(node) && node == m_tree->root()) return Theme::primaryText;
    if (isLive(node) && m_tree->isDirectory(node)) {
        const Range band = nodeHueRange(node);
        return SegmentColor::segmentColor(1, (band.lower + band.upper) / 2);
    }
    return dynamicColor(SegmentColor::srgb(SegmentColor::fileDark),
                        SegmentColor::srgb(SegmentColor::fileLight));
}

// At a plain folder root there is no caption; a volume root shows its total capacity.
std::optional<QString> ReportModel::centerCaption() const {
    if (m_subsetStart) return tr("in small items", "Chart center caption inside the smaller-objects group");
    if (m_focus == m_tree->root()) {
        if (!isVolumeRoot()) return std::nullopt;
        return tr("of %1 used", "Chart center caption under the used size, e.g. of 994.6 GB used")
            .arg(sizeText(capacity().total));
    }
    return legendSummary(m_focus);
}

// At a volume root fullness counts the larger of available and important as free. E.g. total 1000,
// available 300, important 400 gives 60%. Elsewhere the share is of the parent, with hidden space
// added when the parent is the root.
std::optional<QString> ReportModel::legendSummary(NodeRef node) const {
    if (!isLive(node)) return std::nullopt;
    if (node == m_tree->root()) {
        if (!isVolumeRoot()) return std::nullopt;
        const Capacity c = capacity();
        double full = 0;
        if (c.total >= 1) {
            const uint64_t free = std::max(c.available, c.important);
            full = (double(c.total) - double(free)) / double(c.total);
        }
        return tr("%1 full", "Legend header at a disk: how full it is, e.g. 51% full")
            .arg(DisplayText::percentText(full));
    }
    const std::optional<NodeRef> parent = m_tree->parent(node);
    if (!parent) return std::nullopt;
    uint64_t parentSize = m_tree->size(*parent);
    if (*parent == m_tree->root()) parentSize = saturatingAdd(parentSize, hiddenBytes());
    const double share = double(m_tree->size(node)) / double(parentSize == 0 ? 1 : parentSize);
    return tr("%1 of %2", "Share of the parent folder, e.g. 74% of Macintosh HD")
        .arg(DisplayText::percentText(share), DisplayText::isolated(displayName(*parent)));
}

// A stale node handle gives an empty title rather than reading the tree.
QString ReportModel::segmentTitle(const SunburstSegment& segment) const {
    switch (segment.key.variant) {
    case SegmentKey::Variant::node:
        return m_tree->isValid(segment.key.ref) ? QString::fromStdString(m_tree->name(segment.key.ref))
                                                : QString();
    case SegmentKey::Variant::smaller:
        return tr("small items…", "Group of items too small to show separately");
    case SegmentKey::Variant::hidden:
        return tr("hidden space…", "Used space the scan couldn't attribute to files");
    }
    return {};
}

// Shares are of displayedBytes, with zero treated as one; "of used" appears only at an unzoomed
// volume root.
QString ReportModel::hoverShareLabel(const SunburstSegment& segment) const {
    const uint64_t shown = displayedBytes();
    const QString percent = DisplayText::percentText(double(segment.size) / double(shown == 0 ? 1 : shown));
    QString share;
    if (m_focus == m_tree->root() && !m_subsetStart && isVolumeRoot())
        share =
            tr("%1 of used", "Hover label: share of the disk's used space, e.g. 74% of used").arg(percent);
    else
        share = tr("%1 of %2", "Share of the parent folder, e.g. 74% of Macintosh HD")
                    .arg(percent, DisplayText::isolated(displayName(m_focus)));
    return sizeText(segment.size) + QStringLiteral(" · ") + share;
}

// A share passed in takes precedence over the one computed from the displayed total.
QString ReportModel::segmentReading(const SunburstSegment& segment, std::optional<double> share) const {
    const uint64_t shown = displayedBytes();
    const double fraction = share ? *share : double(segment.size) / double(shown == 0 ? 1 : shown);
    return tr("%1, %2, %3",
              "Read by screen readers for a chart segment or a legend row: name, size and share, e.g. "
              "Photos, 2.6 GB, 12%")
        .arg(segmentTitle(segment), sizeText(segment.size), DisplayText::percentText(fraction));
}

QString ReportModel::chartReading() const {
    const QString name = m_subsetStart ? tr("small items…", "Group of items too small to show separately")
                                       : displayName(m_focus);
    return sizeReading(name, displayedBytes());
}

// Uses no model state.
QString ReportModel::sizeReading(const QString& title, uint64_t bytes) {
    return tr("%1, %2", "Read by screen readers for the chart or a legend row: a name and its size, e.g. "
                        "Documents, 12 GB")
        .arg(title, sizeText(bytes));
}

std::optional<uint64_t> ReportModel::availableBytes() const {
    if (!isVolumeRoot()) return std::nullopt;
    return capacity().available;
}

// Reads the important figure, which differs from the plain available one only by purgeable space.
std::optional<uint64_t> ReportModel::availableIncludingPurgeable() const {
    if (!isVolumeRoot()) return std::nullopt;
    return capacity().important;
}

// False off a volume root, and when both figures agree.
bool ReportModel::hasPurgeableSpace() const {
    const std::optional<uint64_t> available = availableBytes();
    const std::optional<uint64_t> withPurgeable = availableIncludingPurgeable();
    return available && withPurgeable && *withPurgeable != *available;
}

// Purgeable space is important minus available; the part of hidden space that other volumes
// account for is removed first. E.g. hidden 150, other volumes 50, purgeable 200 gives min(100,
// 200) = 100. otherVolumes never exceeds hidden, so the subtraction cannot wrap.
uint64_t ReportModel::purgeableInHidden() const {
    const std::optional<uint64_t> available = availableBytes();
    const std::optional<uint64_t> withPurgeable = availableIncludingPurgeable();
    const uint64_t purgeable =
        available && withPurgeable && *withPurgeable > *available ? *withPurgeable - *available : 0;
    const uint64_t hidden = hiddenBytes();
    const uint64_t otherVolumes =
        isVolumeRoot() ? std::min(hidden, m_source->accounting().otherVolumesBytes()) : 0;
    return std::min(hidden - otherVolumes, purgeable);
}

} // namespace hv
