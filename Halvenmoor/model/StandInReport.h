#pragma once

#include "model/ReportHandle.h"
#include "tree/NodeRef.h"

#include <memory>

namespace hv {

/// The report model's stand-in until the report subsystem exists: a Waste bin and nothing else. Items go in
/// by collect() (taken out of the tree with FileTree::remove) and out by uncollect(); emptying is not
/// offered. Holds its tree for as long as it lives. Main thread only.
class StandInReport final : public ReportHandle {
public:
    explicit StandInReport(std::shared_ptr<FileTree> tree);

    [[nodiscard]] const FileTree* shownTree() const override { return m_tree.get(); }
    [[nodiscard]] bool isDeleting() const override { return false; }
    [[nodiscard]] bool hasCollectedItems() const override { return !m_collected.empty(); }
    [[nodiscard]] std::vector<std::string> collectedPaths() const override;
    void restoreCollected(const std::vector<std::string>& paths) override;
    void setOnDeleted(DeletedCallback callback) override { m_onDeleted = std::move(callback); }
    void setOnCollectionChanged(CollectionCallback callback) override {
        m_onCollectionChanged = std::move(callback);
    }

    /// Puts the node into the bin; false (nothing changes) when it is the root, not part of the tree, or
    /// already removed.
    bool collect(NodeRef node);
    /// Takes the item back out of the bin and into the tree; false when it is not in the bin.
    bool uncollect(NodeRef node);
    /// Reports an emptying that freed `bytes`, as the real report does when deleting ends.
    void finishEmptying(uint64_t bytes);
    /// Paths that restoreCollected could not find since the report was made.
    [[nodiscard]] int missingCount() const { return m_missing; }
    [[nodiscard]] const std::vector<NodeRef>& collected() const { return m_collected; }

private:
    void notifyCollection();

    std::shared_ptr<FileTree> m_tree;
    std::vector<NodeRef> m_collected;
    int m_missing = 0;
    DeletedCallback m_onDeleted;
    CollectionCallback m_onCollectionChanged;
};

} // namespace hv
