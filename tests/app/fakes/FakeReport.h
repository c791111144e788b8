/*
 * Stands in for a report in app model tests: the test sets the tree, phase, collected count and
 * hidden bytes as public fields, and reads back the relayout count and the notices shown.
 * Callbacks, refreshes and restores are accepted and dropped.
 */
#pragma once

#include "model/ReportHandle.h"
#include "tree/FileTree.h"

namespace hvtest {

/// A report model reduced to what the app model asks.
class FakeReport final : public hv::ReportHandle {
public:
    enum class Phase { idle, countdown, deleting, finished };
    [[nodiscard]] const hv::FileTree* shownTree() const override { return tree; }
    [[nodiscard]] bool isDeleting() const override {
        // Both the countdown and the actual deletion count as deleting; idle and finished do not.
        return phase == Phase::countdown || phase == Phase::deleting;
    }
    [[nodiscard]] bool hasCollectedItems() const override { return collected > 0; }
    [[nodiscard]] std::vector<std::string> collectedPaths() const override { return {}; }
    [[nodiscard]] std::vector<hv::NodeRef> collectedNodes() const override { return {}; }
    void restoreCollected(const std::vector<std::string>&,
                          const std::vector<std::optional<hv::CollectedStamp>>&) override {}
    void relayout() override { ++relayouts; }
    [[nodiscard]] uint64_t hiddenBytes() const override { return hidden; }
    void setOnDeleted(DeletedCallback) override {}
    void setOnCollectionChanged(CollectionCallback) override {}
    void showNotice(const QString& text) override { notices.push_back(text); }
    [[nodiscard]] std::optional<hv::NodeRef> nodeAtPath(const std::string&) const override { return {}; }
    // With no tree the focus is NodeRef::none(), otherwise the tree's root.
    [[nodiscard]] hv::NodeRef focus() const override { return tree ? tree->root() : hv::NodeRef::none(); }
    void applyRefresh(const std::unordered_map<hv::NodeRef, hv::NodeRef>&,
                      const std::vector<hv::NodeRef>&) override {}
    void treeDidChange(uint64_t) override {}
    void setOnDeletingChanged(DeletingCallback) override {}

    const hv::FileTree* tree = nullptr;
    Phase phase = Phase::idle;
    // Only whether it is above zero matters, to hasCollectedItems; collectedPaths and
    // collectedNodes stay empty whatever it holds.
    int collected = 0;
    int relayouts = 0;
    uint64_t hidden = 0;
    std::vector<QString> notices;
};

} // namespace hvtest
