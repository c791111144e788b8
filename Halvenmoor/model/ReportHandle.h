#pragma once

namespace hv {

class FileTree;

/// What the app model needs of the report model of one opened result (one source, one tree). The report
/// model implements it; AppModel holds one per source id in `reports`. Main thread only.
class ReportHandle {
public:
    virtual ~ReportHandle() = default;
    /// The tree the report shows; compared by identity with the source's scanned tree.
    [[nodiscard]] virtual const FileTree* shownTree() const = 0;
    /// Emptying the Waste bin is counting down or deleting (finished and idle do not count).
    [[nodiscard]] virtual bool isDeleting() const = 0;
    /// The Waste bin holds at least one item.
    [[nodiscard]] virtual bool hasCollectedItems() const = 0;
};

} // namespace hv
