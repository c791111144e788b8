/*
 * Computes the legend card's content for a report at one moment as a plain value. of picks the
 * node described, which is the chart-hovered node or else the focus. It then derives that node's
 * totals, its header texts, one row per top-level segment of its ring and, at the focused volume
 * root, the available-space figures. isHighlighted and afterLeaving are the pure hover rules that
 * of and the view share. Everything is read from the report again on each call.
 */
#include "report/LegendContent.h"

#include "base/SaturatingAdd.h"
#include "model/Source.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"
#include "tree/NodeFlags.h"

#include <QCoreApplication>
#include <algorithm>

namespace hv {

namespace {

// Keeps the totals usable as divisors: an empty node gives fractions of 0 instead of a division by
// zero.
uint64_t atLeastOne(uint64_t value) {
    return value == 0 ? 1 : value;
}

} // namespace

bool LegendContent::isHighlighted(SegmentKey key, std::optional<SegmentKey> chartHover,
                                  std::optional<SegmentKey> listHover) {
    // The chart's hover wins outright: while the chart hovers anything, a legend hover on another
    // row does not light that row.
    if (chartHover) return *chartHover == key;
    return listHover == key;
}

std::optional<SegmentKey> LegendContent::afterLeaving(std::optional<SegmentKey> listHover, SegmentKey left) {
    return listHover == left ? std::nullopt : listHover;
}

LegendContent LegendContent::of(const ReportModel& report) {
    const FileTree& tree = report.tree();
    const NodeRef root = tree.root();
    LegendContent c;

    const std::optional<SegmentKey> chartHover = report.chartHover();
    const std::optional<SegmentKey> listHover = report.listHover();
    // Only a node-variant chart hover that is still valid in the tree replaces the focus; any
    // other variant falls back to the focus.
    c.node = chartHover && chartHover->variant == SegmentKey::Variant::node && tree.isValid(chartHover->ref)
                 ? chartHover->ref
                 : report.focus();
    const bool isFocus = c.node == report.focus();
    c.isFolder = tree.isValid(c.node) && (c.node == root || tree.isDirectory(c.node));

    uint64_t rowTotal = 0;
    // The focus uses the report's displayed bytes, a non-focused root adds the hidden bytes to its
    // tree size, and any other valid node uses its tree size. An invalid node stays at 0 until it
    // is raised to 1.
    if (isFocus)
        rowTotal = report.displayedBytes();
    else if (tree.isValid(c.node))
        rowTotal =
            c.node == root ? saturatingAdd(tree.size(c.node), report.hiddenBytes()) : tree.size(c.node);
    c.rowTotal = atLeastOne(rowTotal);

    c.pageHeader = isFocus && report.subsetStart().has_value();
    bool volumeRoot = false;
    // Capacity is read only at a root whose source is a volume and while no page is shown; a
    // negative capacity clamps to 0.
    if (c.node == root && !c.pageHeader) {
        if (const VolumeInfo* volume = report.source()->kind().volumeInfo()) {
            c.capacity = uint64_t(std::max<int64_t>(volume->totalCapacity, 0));
            volumeRoot = true;
        }
    }
    // Example: 400 GB in use on a 500 GB volume gives a barTotal of 500 GB, so the bar leaves room
    // for the free share. If use exceeds the reported capacity, rowTotal wins.
    c.barTotal = volumeRoot ? std::max(c.rowTotal, c.capacity) : c.rowTotal;

    if (c.pageHeader) {
        c.name = QCoreApplication::translate("hv::ReportModel", "small items…",
                                             "Group of items too small to show separately");
        c.summary = report.centerCaption();
    } else if (c.node == root) {
        c.name = report.source()->name();
        c.summary = report.legendSummary(c.node);
    } else {
        c.name = tree.isValid(c.node) ? QString::fromStdString(tree.name(c.node)) : QString();
        c.summary = report.legendSummary(c.node);
    }

    c.highlighted = chartHover ? chartHover : listHover;
    if (c.isFolder) {
        const SunburstLayout layout = report.ringLayout(c.node);
        for (const SunburstSegment& segment : layout.topLevel()) {
            Row row;
            row.segment = segment;
            row.title = report.segmentTitle(segment);
            // rowTotal is at least 1, so this never divides by zero.
            row.fraction = double(segment.size) / double(c.rowTotal);
            row.restricted = segment.key.variant == SegmentKey::Variant::node &&
                             tree.isValid(segment.key.ref) &&
                             tree.flags(segment.key.ref).contains(NodeFlags::restricted);
            row.highlighted = isHighlighted(segment.key, chartHover, listHover);
            c.rows.push_back(std::move(row));
        }
    }

    if (isFocus && c.node == root && !report.subsetStart()) {
        const std::optional<uint64_t> available = report.availableBytes();
        const std::optional<uint64_t> withPurgeable = report.availableIncludingPurgeable();
        // Both figures must be known before either is shown. The purgeable figure is added only
        // where the volume counts purgeable space.
        if (available && withPurgeable) {
            c.available = available;
            if (report.hasPurgeableSpace()) c.availableIncludingPurgeable = withPurgeable;
        }
    }
    return c;
}

} // namespace hv
