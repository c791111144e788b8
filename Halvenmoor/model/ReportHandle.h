#pragma once

#include "delete/CollectedStamp.h"
#include "delete/ObjectStamp.h"
#include "tree/NodeRef.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hv {

class FileTree;

/// What the app model and its live updater need of the report model of one opened result (one source, one
/// tree). The report model implements it; AppModel holds one per source id in `reports`, made by the
/// ReportFactory it was given, so that the model folder never names the report's own types. Main thread only.
class ReportHandle {
public:
    /// Called once at the end of every emptying of the Waste bin with the bytes deleted for good (0 when
    /// none): what moved to the Trash is still on the disk and is not counted.
    using DeletedCallback = std::function<void(uint64_t freedBytes)>;
    /// Called with the absolute paths (bytes) of every Waste-bin item, in bin order, after an item went in
    /// or out (not by restoreCollected, not after an emptying).
    using CollectionCallback = std::function<void(const std::vector<std::string>& paths)>;
    /// Called each time isDeleting() changes: a countdown starts, the emptying ends or the countdown stops.
    using DeletingCallback = std::function<void()>;
    /// Called with folders (absolute paths, bytes) whose picture is out of date: after an emptying, those of
    /// the items left alone because their path led to another object than the one collected (`whole`
    /// false: the folder's own listing) and the items of which something stayed on disk (`whole`: read again
    /// with everything below); and at a collect that found another object than the tree shows. They are
    /// read again whether or not live updates run.
    using ItemsChangedCallback = std::function<void(const std::vector<std::string>& folders, bool whole)>;

    virtual ~ReportHandle() = default;
    /// The tree the report shows; compared by identity with the source's scanned tree.
    [[nodiscard]] virtual const FileTree* shownTree() const = 0;
    /// Emptying the Waste bin is counting down or deleting (finished and idle do not count).
    [[nodiscard]] virtual bool isDeleting() const = 0;
    /// The Waste bin holds at least one item.
    [[nodiscard]] virtual bool hasCollectedItems() const = 0;
    /// The absolute paths (bytes) of the Waste bin's items, in bin order.
    [[nodiscard]] virtual std::vector<std::string> collectedPaths() const = 0;
    /// What each of collectedPaths() was when collected, in the same order (nothing: not known).
    [[nodiscard]] virtual std::vector<std::optional<CollectedStamp>> collectedStamps() const { return {}; }
    /// The nodes of the Waste bin's items in shownTree() (each marked removed), in bin order.
    [[nodiscard]] virtual std::vector<NodeRef> collectedNodes() const = 0;
    /// Takes the nodes at `paths` out of the tree into the Waste bin, in order; a path that names no node,
    /// or one already removed, is counted and shown as no longer existing, as is one whose object on disk is
    /// not the one collected (`stamps`: one per path, or empty when not known). Calls neither callback.
    virtual void restoreCollected(const std::vector<std::string>& paths,
                                  const std::vector<std::optional<CollectedStamp>>& stamps) = 0;
    /// Lays the chart out again after the tree changed in place (a graft of administrator results).
    virtual void relayout() = 0;
    /// Bytes the report counts as hidden space (volume use the tree does not account for).
    [[nodiscard]] virtual uint64_t hiddenBytes() const = 0;
    virtual void setOnDeleted(DeletedCallback callback) = 0;
    virtual void setOnCollectionChanged(CollectionCallback callback) = 0;
    /// Shows `text` as the report's transient notice.
    virtual void showNotice(const QString& text) = 0;

    // ---- following a live refresh of the shown tree (the live updater, after each applyListing) ----
    /// The node of the shown tree at an absolute path (bytes); none outside the tree or for a missing level.
    [[nodiscard]] virtual std::optional<NodeRef> nodeAtPath(const std::string& path) const = 0;
    /// The node at the chart's centre.
    [[nodiscard]] virtual NodeRef focus() const = 0;
    /// Follows one folder's refresh: every held reference in `remap` moves to its new handle, those in
    /// `dropped` are let go.
    virtual void applyRefresh(const std::unordered_map<NodeRef, NodeRef>& remap,
                              const std::vector<NodeRef>& dropped) = 0;
    /// After a batch of refreshes: lets go of what is no longer attached and lays the chart out again where
    /// what it shows moved or `visibleBytes` (the change the shown part of the tree saw) is large enough.
    virtual void treeDidChange(uint64_t visibleBytes) = 0;
    virtual void setOnDeletingChanged(DeletingCallback callback) = 0;

    // ---- quitting ----
    /// The app quits now: a countdown stops; a running emptying is ended as far as it got (its result, should
    /// it still come, is dropped): items it finished that are gone from disk leave the bin and onDeleted is
    /// called, while the rest stay in the bin and, from the item it was on, become unsettledPaths(). Nothing
    /// in other phases.
    virtual void settleForQuit() {}
    /// The bin items that an emptying ended by settleForQuit() may still have partly removed.
    [[nodiscard]] virtual std::vector<std::string> unsettledPaths() const { return {}; }
    virtual void setOnItemsChanged(ItemsChangedCallback /*callback*/) {}

    // ---- the Waste bin's objects under a refresh ----
    /// A refresh listed `folder` (absolute, bytes), after `at` (ObjectStamp::birthDivide); `whole`: its
    /// subfolders too. What is born after that was not seen there.
    virtual void noteListed(const std::string& /*folder*/, std::chrono::system_clock::time_point /*at*/,
                            bool /*whole*/) {}
    /// The bin items directly in `folder`, with the object each was when collected (items without one left
    /// out): a refresh of the folder checks them on disk.
    [[nodiscard]] virtual std::vector<std::pair<NodeRef, ObjectStamp>> binStampsIn(NodeRef /*folder*/) const {
        return {};
    }
    /// A refresh found other objects at these bin items' paths: they leave the bin (nothing of them is
    /// deleted), and the tree then shows what is there now.
    virtual void takeOutReplaced(const std::vector<NodeRef>& /*items*/) {}
};

} // namespace hv
