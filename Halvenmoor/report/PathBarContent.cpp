/*
 * Takes a snapshot of a report's breadcrumb. The constructor copies the focus's ancestry, the root
 * icon and the page and hidden-view flags, and resolves one title per chain node. rows expands
 * this into one candidate row per collapse count; the view measures those rows and passes their
 * widths to chooseCollapse. open acts on a clicked crumb's node against the live report, because
 * the snapshot may be stale by then.
 */
#include "report/PathBarContent.h"

#include "model/Source.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <QCoreApplication>

namespace hv {

PathBarContent::PathBarContent(const ReportModel& report)
    : m_rootIcon(rootIconOf(*report.source())), m_chain(report.tree().ancestry(report.focus())),
      m_showsPage(report.subsetStart().has_value()), m_showsHidden(report.showsHiddenInfo()) {
    const FileTree& tree = report.tree();
    // An empty ancestry still gets the root, so crumbAt(0) and row.crumbs.back() below always have
    // an element.
    if (m_chain.empty()) m_chain.push_back(tree.root());
    m_titles.reserve(m_chain.size());
    for (const NodeRef node : m_chain) {
        if (node == tree.root()) {
            m_titles.push_back(report.source()->name());
        } else {
            m_titles.push_back(QString::fromStdString(tree.name(node)));
        }
    }
}

PathBarContent::Crumb PathBarContent::crumbAt(size_t position) const {
    return {m_titles[position], false, m_chain[position]};
}

std::vector<PathBarContent::Row> PathBarContent::rows() const {
    const size_t n = m_chain.size();
    std::vector<Row> rows;
    for (const int k : collapseCounts(int(n))) {
        Row row;
        row.crumbs.push_back(crumbAt(0));
        // Example: a chain of 5 with k = 2 gives the root, a menu holding positions 1 and 2, then
        // crumbs 3 and 4. Because k ≤ n − 2, the focus itself is never folded.
        for (size_t p = 1; p <= size_t(k); ++p)
            row.collapsed.push_back(crumbAt(p));
        for (size_t p = size_t(k) + 1; p < n; ++p)
            row.crumbs.push_back(crumbAt(p));
        // The focus is current unless a page or the hidden-space view is shown on top of it.
        if (!m_showsPage && !m_showsHidden) row.crumbs.back().isCurrent = true;
        if (m_showsPage)
            row.crumbs.push_back({QCoreApplication::translate("PathBar", "small items",
                                                              "Breadcrumb: inside the smaller-objects group"),
                                  true, std::nullopt});
        if (m_showsHidden)
            row.crumbs.push_back(
                {QCoreApplication::translate("PathBar", "hidden space…"), true, std::nullopt});
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<int> PathBarContent::collapseCounts(int n) {
    // Chains of one or two have no folder between the root and the focus to fold.
    if (n < 3) return {0};
    std::vector<int> counts;
    for (int k = 0; k <= n - 2; ++k)
        counts.push_back(k);
    return counts;
}

size_t PathBarContent::chooseCollapse(const std::vector<double>& idealWidths, double available) {
    for (size_t i = 0; i < idealWidths.size(); ++i)
        if (idealWidths[i] <= available) return i;
    // When no width fits, the last (most folded) row is chosen; an empty list gives 0.
    return idealWidths.empty() ? 0 : idealWidths.size() - 1;
}

PathBarContent::RootIcon PathBarContent::rootIconOf(const Source& source) {
    const VolumeInfo* volume = source.kind().volumeInfo();
    if (!volume) return RootIcon::folder;
    if (volume->kind.isNetwork()) return RootIcon::networkDrive;
    const VolumeKind::Case c = volume->kind.kind();
    // Network is checked first, so a network volume gets the network icon even if it reports
    // itself internal.
    if (c == VolumeKind::Case::startupDisk || c == VolumeKind::Case::localDisk || volume->isInternal)
        return RootIcon::internalDrive;
    return RootIcon::externalDrive;
}

void PathBarContent::open(ReportModel& report, NodeRef node) {
    const FileTree& tree = report.tree();
    // A crumb can outlive its node (a refresh between drawing and the click): check before reading it.
    if (node.isNone() || !tree.isValid(node)) return;
    if (node == tree.root() || tree.isDirectory(node)) report.navigate(node, std::nullopt, true);
}

} // namespace hv
