#pragma once

#include "tree/NodeRef.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace hv {

class ReportModel;
class Source;

/// What the report's breadcrumb shows, read from the report at one moment: the chain of folders from the
/// tree's root down to the focus, their titles, the trailing "small items" and "hidden space…" crumbs, and
/// the candidate rows in which the folders between the root and the focus fold away, outermost first, into
/// a "…" menu. The view measures the rows and shows the one chooseCollapse() picks. Titles are plain text
/// (names decoded from bytes, never markup or mnemonics). Main thread only (reads the report).
class PathBarContent {
public:
    /// The symbol before the root crumb, after the kind of source.
    enum class RootIcon { folder, networkDrive, internalDrive, externalDrive };

    /// One crumb or one entry of the "…" menu.
    struct Crumb {
        QString title;
        /// The place being shown: drawn bold, does not react to clicks.
        bool isCurrent = false;
        /// The folder a click opens; none for the "small items" and "hidden space…" crumbs.
        std::optional<NodeRef> node;
        friend bool operator==(const Crumb&, const Crumb&) = default;
    };

    /// One candidate row: `crumbs` from the root to the focus and the trailing crumbs; when `collapsed` is
    /// not empty, its "…" menu sits right after the first (root) crumb and lists those folders outermost
    /// first.
    struct Row {
        std::vector<Crumb> crumbs;
        std::vector<Crumb> collapsed;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit PathBarContent(const ReportModel& report);

    [[nodiscard]] RootIcon rootIcon() const { return m_rootIcon; }
    [[nodiscard]] const std::vector<NodeRef>& chain() const { return m_chain; }
    /// Every candidate row, in order of the number of folded folders: one row for a chain of one or two,
    /// else rows folding 0, 1, …, n − 2 folders.
    [[nodiscard]] std::vector<Row> rows() const;

    /// The collapse counts of a chain of n (n ≥ 1): {0} below 3, else 0 … n − 2.
    [[nodiscard]] static std::vector<int> collapseCounts(int n);
    /// The row to show: the first whose ideal width fits `available`, else the last (most folded) one.
    /// `idealWidths` is in row order and not empty.
    [[nodiscard]] static size_t chooseCollapse(const std::vector<double>& idealWidths, double available);
    /// The root symbol of a source: folder; a network volume; the startup or a local disk, or another
    /// volume that reports itself internal; else an external drive.
    [[nodiscard]] static RootIcon rootIconOf(const Source& source);
    /// What clicking a crumb of `node` does: a folder or the root is opened in the report (recording the
    /// move, leaving the hidden-space view); anything else does nothing.
    static void open(ReportModel& report, NodeRef node);

private:
    [[nodiscard]] Crumb crumbAt(size_t position) const;

    RootIcon m_rootIcon;
    std::vector<NodeRef> m_chain;
    std::vector<QString> m_titles;
    bool m_showsPage;
    bool m_showsHidden;
};

} // namespace hv
