#pragma once

#include "delete/CollectedStamp.h"
#include "delete/DeletionItem.h"
#include "delete/DeletionMode.h"
#include "delete/DeletionOutcome.h"
#include "delete/ObjectStamp.h"
#include "delete/PendingSeal.h"
#include "delete/RecordedContents.h"
#include "layout/SegmentKey.h"
#include "layout/SunburstLayout.h"
#include "look/DynamicColor.h"
#include "model/ReportHandle.h"
#include "platform/BootClock.h"
#include "platform/ScheduledTask.h"
#include "report/ReportKeys.h"
#include "report/ReportServices.h"
#include "tree/NodeRef.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hv {

class FileTree;
class Source;
struct SunburstSegment;

/// The model of one opened scan result: the focus at the chart's centre with an optional page of small
/// items, the chart's layout, the hovers of chart and legend, the back and forward history, the hidden-space
/// view, the Waste bin with its emptying, and one transient notice. Views read its fields and change it only
/// through its operations (or the plain setters of the hovers and the hidden-space view).
///
/// Observed fields have a getter and an argument-less `…Changed()` signal that fires only when an assignment
/// changes the value, except `layout` and the in-place history steps (push, pop, clearing the forward stack,
/// the layout version), which always notify.
///
/// Ownership: shared by std::shared_ptr; keeps its source and tree alive. The tree is changed only on the
/// main thread, by this model (Waste bin) and by the live updater (through applyRefresh/treeDidChange).
/// Timers and background results hold the model weakly: a model that is gone when they arrive is left alone.
/// Every NodeRef that comes from outside (payloads, stored paths, old layouts) is checked against the tree
/// first; one that is not valid or no longer attached makes the operation do nothing.
class ReportModel final : public QObject, public ReportHandle {
    Q_OBJECT
public:
    /// One place of the history: a focus and its page start.
    struct Place {
        NodeRef node;
        std::optional<NodeRef> subsetStart;
        friend bool operator==(const Place&, const Place&) = default;
    };

    /// One item of the Waste bin. `path` is the node's absolute path (bytes).
    struct CollectedItem {
        NodeRef id;
        QString name;
        std::string path;
        uint64_t size = 0;
        DynamicColor color;
        std::optional<QString> error;
        /// The object at `path` when it was collected (none where it could not be examined): emptying
        /// removes only that very object, and a refresh that finds another one there takes the item out.
        std::optional<ObjectStamp> stamp;
        /// When it was collected (ObjectStamp::earliestBirthFromNow, as births read it).
        std::optional<std::chrono::system_clock::time_point> collectedAt;
        /// For a folder: what the tree recorded below it when it was collected. Emptying it for good removes
        /// only from those very contents (RecordedContents::fromTree with the seal); without one, or when the
        /// tree no longer records them, nothing of it is removed. Computed off the main thread from the tree
        /// frozen at the collect; a save or an emptying that needs it first waits for it.
        PendingSeal seal;
        friend bool operator==(const CollectedItem&, const CollectedItem&) = default;
    };

    /// The emptying state of the Waste bin.
    class DeletionPhase {
    public:
        enum class Case { idle, countdown, deleting, finished };
        [[nodiscard]] static DeletionPhase idle() { return DeletionPhase(Case::idle); }
        /// `startedAt` is the wall-clock start, `elapsedFrom` the same moment on the monotonic clock (the
        /// ring counts from it), `mode` how the emptying that follows deletes.
        [[nodiscard]] static DeletionPhase countdown(std::chrono::system_clock::time_point startedAt,
                                                     BootClock::time_point elapsedFrom, DeletionMode mode) {
            DeletionPhase p(Case::countdown);
            p.m_startedAt = startedAt;
            p.m_elapsedFrom = elapsedFrom;
            p.m_mode = mode;
            return p;
        }
        [[nodiscard]] static DeletionPhase deleting(int64_t done, int64_t total, DeletionMode mode) {
            DeletionPhase p(Case::deleting);
            p.m_done = done;
            p.m_total = total;
            p.m_mode = mode;
            return p;
        }
        /// What an emptying did.
        struct Emptied {
            /// What the disk lost; for a move to the Trash, what moved there (the disk lost nothing).
            uint64_t bytes = 0;
            /// Items that stayed in the bin.
            int64_t failures = 0;
            /// Items removed or moved to the Trash, whole or (for good) in part.
            int64_t removed = 0;
            /// Items that were no longer there: nothing of them was removed.
            int64_t gone = 0;
            DeletionMode mode = DeletionMode::permanent;
            friend bool operator==(const Emptied&, const Emptied&) = default;
        };
        [[nodiscard]] static DeletionPhase finished(const Emptied& emptied) {
            DeletionPhase p(Case::finished);
            p.m_freed = emptied.bytes;
            p.m_failures = emptied.failures;
            p.m_removed = emptied.removed;
            p.m_gone = emptied.gone;
            p.m_mode = emptied.mode;
            return p;
        }
        [[nodiscard]] Case kind() const { return m_case; }
        [[nodiscard]] bool is(Case c) const { return m_case == c; }
        /// Counting down or deleting: the bin may not change.
        [[nodiscard]] bool isBusy() const { return m_case == Case::countdown || m_case == Case::deleting; }
        [[nodiscard]] std::chrono::system_clock::time_point startedAt() const { return m_startedAt; }
        [[nodiscard]] BootClock::time_point elapsedFrom() const { return m_elapsedFrom; }
        /// The mode the emptying was started with (countdown, deleting and finished; moveToTrash otherwise).
        /// The panel's texts name this one, not the setting, which may have changed since.
        [[nodiscard]] DeletionMode mode() const { return m_mode; }
        [[nodiscard]] int64_t done() const { return m_done; }
        [[nodiscard]] int64_t total() const { return m_total; }
        /// Finished: what the disk lost or, after a move to the Trash, what moved there (Emptied::bytes).
        [[nodiscard]] uint64_t freed() const { return m_freed; }
        [[nodiscard]] int64_t failures() const { return m_failures; }
        [[nodiscard]] int64_t removed() const { return m_removed; }
        [[nodiscard]] int64_t gone() const { return m_gone; }
        /// Finished, and no item left its place.
        [[nodiscard]] bool removedNothing() const { return m_removed == 0 && m_freed == 0; }
        friend bool operator==(const DeletionPhase&, const DeletionPhase&) = default;

    private:
        explicit DeletionPhase(Case c) : m_case(c) {}
        Case m_case;
        std::chrono::system_clock::time_point m_startedAt{};
        BootClock::time_point m_elapsedFrom{};
        DeletionMode m_mode = DeletionMode::moveToTrash;
        int64_t m_done = 0;
        int64_t m_total = 0;
        uint64_t m_freed = 0;
        int64_t m_failures = 0;
        int64_t m_removed = 0;
        int64_t m_gone = 0;
    };

    using Range = SunburstLayout::Range;
    /// How long the countdown and a notice last.
    static constexpr std::chrono::milliseconds countdownDelay{3000};
    static constexpr std::chrono::milliseconds noticeDuration{3000};
    /// The most bin items restoreCollected checks on disk on the calling thread.
    static constexpr size_t diskCheckLimit = 32;
    /// How often a running emptying's progress reaches the phase: once a frame at 60 Hz.
    static constexpr std::chrono::milliseconds progressInterval{16};

    /// A model focused at the tree's root, with empty history and bin, its layout built (version 0).
    /// `services` must hold a scheduler and a clock (std::invalid_argument otherwise).
    ReportModel(std::shared_ptr<Source> source, std::shared_ptr<FileTree> tree, ReportServices services,
                QObject* parent = nullptr);
    ~ReportModel() override;

    // ---- fields views read ----
    [[nodiscard]] const std::shared_ptr<Source>& source() const { return m_source; }
    [[nodiscard]] FileTree& tree() const { return *m_tree; }
    [[nodiscard]] const std::shared_ptr<FileTree>& sharedTree() const { return m_tree; }
    [[nodiscard]] NodeRef focus() const override { return m_focus; }
    [[nodiscard]] std::optional<NodeRef> subsetStart() const { return m_subsetStart; }
    [[nodiscard]] const SunburstLayout& layout() const { return m_layout; }
    [[nodiscard]] int64_t layoutVersion() const { return m_layoutVersion; }
    [[nodiscard]] std::optional<SegmentKey> chartHover() const { return m_chartHover; }
    void setChartHover(std::optional<SegmentKey> key);
    [[nodiscard]] std::optional<SegmentKey> listHover() const { return m_listHover; }
    void setListHover(std::optional<SegmentKey> key);
    [[nodiscard]] std::optional<SegmentKey> chartMenuTarget() const { return m_chartMenuTarget; }
    void setChartMenuTarget(std::optional<SegmentKey> key);
    [[nodiscard]] const std::vector<CollectedItem>& collected() const { return m_collected; }
    [[nodiscard]] const DeletionPhase& deletionPhase() const { return m_deletionPhase; }
    [[nodiscard]] const std::optional<QString>& notice() const { return m_notice; }
    /// The last countdown, also after it ran or was cancelled.
    [[nodiscard]] const ScheduledTask& deletionTask() const { return m_deletionTask; }
    /// The last notice timer.
    [[nodiscard]] const ScheduledTask& noticeTask() const { return m_noticeTask; }
    [[nodiscard]] const std::vector<Place>& backStack() const { return m_backStack; }
    [[nodiscard]] const std::vector<Place>& forwardStack() const { return m_forwardStack; }
    [[nodiscard]] bool showsHiddenInfo() const { return m_showsHiddenInfo; }
    /// Every assignment, also of the value held, runs hiddenInfoDidChange().
    void setShowsHiddenInfo(bool shows);
    /// The volume's local snapshots; none until the first listing returned.
    [[nodiscard]] const std::optional<std::vector<std::string>>& snapshots() const { return m_snapshots; }

    // ---- focus, page, hovers and history ----
    /// Moves the focus and page. The hidden-space view is left first; the place shown already writes no
    /// history and rebuilds nothing. `record` pushes the current place and clears the forward stack. Clears
    /// both hovers (the menu target stays) and rebuilds the layout. A node or page start that is not an
    /// attached node of the tree does nothing.
    void navigate(NodeRef node, std::optional<NodeRef> pageStart, bool record);
    /// Leaves the hidden-space view, else the page, else goes to the parent folder (recording history).
    void zoomOut();
    /// At the root, without page, the hidden-space view off.
    [[nodiscard]] bool isAtTop() const;
    /// Leaves the hidden-space view, else returns to the last place of the back stack.
    void goBack();
    /// Goes to the last place of the forward stack.
    void goForward();
    /// The node that keyboard commands and the preview act on: the chart's hovered node, else (no chart
    /// hover) the legend's, else the focus.
    [[nodiscard]] NodeRef targetNode() const;
    /// Whether the hovered segment (chart first, else legend) is a folder or the small-items group.
    [[nodiscard]] bool hoverIsDirectory() const;
    /// Opens the hovered folder, or the page of the hovered small-items group.
    void openHovered();
    /// Opens the page of a small-items group: the folder of its first item, starting there. Does nothing for
    /// another kind of segment or when that item is no longer an attached node of the tree.
    void openSmallerObjects(const SunburstSegment& segment);
    /// What a click on a segment of the chart or a row of the legend does: a folder (or the root) becomes the
    /// focus, the small-items group opens its page, hidden space shows the hidden-space view; a file does
    /// nothing.
    void openSegment(const SunburstSegment& segment);

    // ---- keyboard selection ----
    // The keyboard selects as the pointer hovers: the selection in the chart is the chart's hover, the one in
    // the legend the legend's hover. So the highlight, the preview and the commands that act on the hovered
    // item (targetNode, openHovered, ReportKeys::collectTarget) act on what the keyboard selected.
    /// Moves the selection in `area` one step (ReportKeys::stepInChart among the layout's segments,
    /// ReportKeys::stepInList among the legend's rows of the focus). The other area's hover is cleared first,
    /// so that the legend lists the focus while the keyboard is in it.
    void moveSelection(ReportKeys::Area area, ReportKeys::Step step);
    /// Return: opens the segment selected in `area` as openSegment does; nothing without a selection.
    void openSelection(ReportKeys::Area area);
    /// The keyboard focus came to `area` (by Tab): the other area's selection is let go, so that the legend
    /// lists the focus's rows while the keyboard is in it.
    void keyboardEntered(ReportKeys::Area area);
    /// Backspace and Alt+Up: zooms out as zoomOut does, then selects in `area` the folder it came from when
    /// the new picture shows it, so that Return goes back in.
    void zoomOutSelecting(ReportKeys::Area area);
    /// Opens the user's terminal in the node's folder (the node itself when it is a folder or the root, else
    /// the folder that holds it).
    void openInTerminal(NodeRef node);

    // ---- layout, figures and texts ----
    /// The chart's layout options for the current focus and page.
    [[nodiscard]] SunburstLayout::Options layoutOptions() const;
    /// Rebuilds the layout and raises its version.
    void relayout() override;
    /// Used space of a whole-volume report that neither the tree nor the bin accounts for; 0 otherwise.
    [[nodiscard]] uint64_t hiddenBytes() const override;
    [[nodiscard]] uint64_t collectedBytes() const;
    /// While deleting, the bytes of the bin's items the emptying has not finished yet; collectedBytes()
    /// otherwise.
    [[nodiscard]] uint64_t bytesToGo() const;
    /// The size the chart's centre shows.
    [[nodiscard]] uint64_t displayedBytes() const;
    /// None at the root without page; 0...0.9 otherwise.
    [[nodiscard]] std::optional<Range> hueRange() const;
    /// The node's hue band as the chart colours it (may reach below 0 before the page start).
    [[nodiscard]] Range nodeHueRange(NodeRef node) const;
    /// The one-ring layout the legend shows for the node.
    [[nodiscard]] SunburstLayout ringLayout(NodeRef node) const;
    /// The colour a node gets in the bin and in drag previews.
    [[nodiscard]] DynamicColor itemColor(NodeRef node) const;
    [[nodiscard]] std::optional<QString> centerCaption() const;
    [[nodiscard]] std::optional<QString> legendSummary(NodeRef node) const;
    [[nodiscard]] QString segmentTitle(const SunburstSegment& segment) const;
    [[nodiscard]] QString hoverShareLabel(const SunburstSegment& segment) const;
    /// What a screen reader says for a chart segment or a legend row: its title, size and `share` (a
    /// fraction; by default the segment's share of what the chart shows), e.g. "Photos, 2.6 GB, 12%".
    [[nodiscard]] QString segmentReading(const SunburstSegment& segment,
                                         std::optional<double> share = std::nullopt) const;
    /// What a screen reader says for the chart itself: the focus's name and the size at the centre.
    [[nodiscard]] QString chartReading() const;
    /// What a screen reader says for a title with a size, e.g. "Available, 12 GB".
    [[nodiscard]] static QString sizeReading(const QString& title, uint64_t bytes);
    /// The volume's available bytes for a whole-volume report; none otherwise.
    [[nodiscard]] std::optional<uint64_t> availableBytes() const;
    /// The same, counting purgeable space as available.
    [[nodiscard]] std::optional<uint64_t> availableIncludingPurgeable() const;
    /// Whether the volume has purgeable space to show apart: both figures exist and differ. Never on Linux,
    /// where the two are the same figure; the legend then shows one "Available" row and the hidden-space
    /// panel no purgeable part.
    [[nodiscard]] bool hasPurgeableSpace() const;

    // ---- Waste bin ----
    /// Why the node may not go into the bin (the shown folder or one above it, a protected path), or none.
    [[nodiscard]] std::optional<QString> refusal(NodeRef node) const;
    /// Takes the node out of the tree into the bin (items below it come back out first). Refusals show a
    /// notice; during an emptying, for a node already in the bin and for a reference that is not an attached
    /// node, nothing happens.
    void collect(NodeRef node);
    /// Puts the bin's item back into the tree.
    void uncollect(NodeRef node);
    /// Collects the node at a path dropped from outside, or says why it cannot.
    void collectDroppedPath(const std::string& path);
    /// Refills the bin from stored paths (bin of a saved scan or of the result before a rescan); the item
    /// keeps the tree's own path of the node found. Paths that no longer lead to a collectable node, or
    /// whose node is gone from disk (existsOnDisk), are counted in one notice; the nodes of the latter stay
    /// in the tree as the scan saw them. Up to diskCheckLimit items are checked at once; more are checked in
    /// the background and taken out of the bin when the answer comes (the notice then waits for it). Calls
    /// no callback.
    /// A path whose object on disk is not the one collected (its stamp, one per path, when `stamps` has
    /// them; otherwise what the tree records there) counts as gone too.
    void restoreCollected(const std::vector<std::string>& paths,
                          const std::vector<std::optional<CollectedStamp>>& stamps = {}) override;
    /// Starts the 3-second countdown to emptying the bin with `mode`.
    void startDeletion(DeletionMode mode);
    /// Seconds since the countdown started, on the monotonic clock (may be negative or past 3 when the clock
    /// misbehaves; the badge clamps it); 0 outside the countdown.
    [[nodiscard]] double countdownElapsed() const;
    /// Stops the countdown; nothing in other phases.
    void cancelDeletion();
    /// What a bin item's row says when emptying with `mode` failed for it (`outcome` failed): the engine's
    /// sentence as it is; where the engine had only the system's text for an error number, a sentence that
    /// says what it means for the item.
    [[nodiscard]] static QString failureText(const DeletionOutcome& outcome, DeletionMode mode);
    /// Deletes the bin's items in the background; items that fail stay with their error. The phase's done
    /// count follows the items finished, every progressInterval on the scheduler. Started by the countdown.
    void performDeletion(DeletionMode mode);
    /// Shows `text` for 3 seconds (a newer notice replaces it and starts its own 3 seconds).
    void showNotice(const QString& text) override;
    /// While held (the pointer rests on the notice, so that its whole text can be read), a notice is not
    /// cleared; letting go gives the notice shown its 3 seconds again.
    void holdNotice(bool held);
    [[nodiscard]] bool isNoticeHeld() const { return m_noticeHeld; }

    // ---- live refresh and hidden space ----
    /// Follows one folder's refresh: held references move to their new handles. One the refresh let go, or
    /// one below a folder it let go, is looked up again by its path: the same object found there is held
    /// under its new handle (a bin item goes back out of the tree); only what is not found is let go.
    void applyRefresh(const std::unordered_map<NodeRef, NodeRef>& remap,
                      const std::vector<NodeRef>& dropped) override;
    /// After a batch of refreshes: lets go of what is no longer attached (the focus moves up), tells about
    /// bin items deleted outside the app, and relayouts when the view moved, when a node the chart, legend or
    /// path bar shows got a new handle or went, or when `visibleBytes` reaches the threshold.
    void treeDidChange(uint64_t visibleBytes) override;
    /// The relayout threshold of treeDidChange for a chart of `displayed` bytes.
    [[nodiscard]] static uint64_t refreshThreshold(uint64_t displayed);
    /// The node at an absolute path (bytes), or none.
    [[nodiscard]] std::optional<NodeRef> nodeAtPath(const std::string& path) const override;
    /// The report covers a whole volume: a volume source whose path is the tree's root path.
    [[nodiscard]] bool isVolumeRoot() const;
    void hiddenInfoDidChange();
    /// Lists the volume's snapshots in the background once (whole-volume reports only): a request while the
    /// listing runs or after it returned starts none.
    void loadSnapshotsIfNeeded();
    /// The purgeable share of the hidden space, after the container's other volumes.
    [[nodiscard]] uint64_t purgeableInHidden() const;

    // ---- ReportHandle ----
    [[nodiscard]] const FileTree* shownTree() const override { return m_tree.get(); }
    [[nodiscard]] bool isDeleting() const override { return m_deletionPhase.isBusy(); }
    [[nodiscard]] bool hasCollectedItems() const override { return !m_collected.empty(); }
    [[nodiscard]] std::vector<std::string> collectedPaths() const override;
    [[nodiscard]] std::vector<std::optional<CollectedStamp>> collectedStamps() const override;
    [[nodiscard]] std::vector<NodeRef> collectedNodes() const override;
    void setOnDeleted(DeletedCallback callback) override { m_onDeleted = std::move(callback); }
    void setOnCollectionChanged(CollectionCallback callback) override {
        m_onCollectionChanged = std::move(callback);
    }
    void setOnDeletingChanged(DeletingCallback callback) override {
        m_onDeletingChanged = std::move(callback);
    }
    void settleForQuit(std::chrono::milliseconds stopLimit) override;
    [[nodiscard]] std::vector<std::string> unsettledPaths() const override { return m_unsettledPaths; }
    void setOnItemsChanged(ItemsChangedCallback callback) override { m_onItemsChanged = std::move(callback); }
    void noteListed(const std::string& folder, std::chrono::system_clock::time_point at, bool whole) override;
    [[nodiscard]] std::vector<std::pair<NodeRef, ObjectStamp>> binStampsIn(NodeRef folder) const override;
    void takeOutReplaced(const std::vector<NodeRef>& items) override;

signals:
    void focusChanged();
    void subsetStartChanged();
    void layoutChanged();
    void layoutVersionChanged();
    void chartHoverChanged();
    void listHoverChanged();
    void chartMenuTargetChanged();
    void collectedChanged();
    void deletionPhaseChanged();
    void noticeChanged();
    void backStackChanged();
    void forwardStackChanged();
    void showsHiddenInfoChanged();
    void snapshotsChanged();

private:
    struct Capacity {
        uint64_t total = 0;
        uint64_t available = 0;
        uint64_t important = 0;
    };
    /// The volume's capacities, negative values read as 0; zeros for folder sources.
    [[nodiscard]] Capacity capacity() const;
    /// `ref` names a record of this tree that hangs in it.
    [[nodiscard]] bool isLive(NodeRef ref) const;
    [[nodiscard]] bool isInsideBin(NodeRef ref) const;
    [[nodiscard]] QString displayName(NodeRef ref) const;
    [[nodiscard]] double rootSweepFraction() const;
    [[nodiscard]] SunburstLayout buildLayout(NodeRef focus, std::optional<NodeRef> page, int maxDepth,
                                             double minAngle, std::optional<Range> hues) const;
    [[nodiscard]] std::optional<NodeRef> lookupBelowRoot(const std::string& path) const;
    [[nodiscard]] CollectedItem makeItem(NodeRef node) const;
    /// When the tree last read `folder` (absolute, bytes): a refresh's listing of it while it is still the
    /// folder listed, else the tree's own start; none when not known.
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point>
    recordedSince(const std::string& folder) const;
    /// Whether `stamp`, taken from disk now, is the object the tree records at `node`: same identity and
    /// kind, and existing before the tree last read its folder (ObjectStamp::existedBefore).
    [[nodiscard]] bool isAsRecorded(NodeRef node, const ObjectStamp& stamp) const;
    /// Takes the stamp and time of an item about to be collected. False (with a notice, and its folder read
    /// again) when the disk holds something other than what the tree shows there, or nothing that can be
    /// examined: what cannot be proven never goes into the bin.
    bool stampForCollect(CollectedItem& item);
    /// Whether a bin item brought back from a saved bin is still the object collected (`kept`, when its
    /// stamp was kept), or else what the tree records, given what is at its path now (`now`; `exists` when
    /// something is there that could not be examined); fills the item's stamp and time when it is.
    enum class Restored { confirmed, gone, changed };
    [[nodiscard]] Restored confirmRestored(CollectedItem& item, const std::optional<CollectedStamp>& kept,
                                           const std::optional<ObjectStamp>& now, bool exists) const;
    /// Seals what the tree records below a folder about to be collected (nothing for anything else): the
    /// tree and the folders' readings are frozen now, the digest is computed on another thread.
    void sealContents(CollectedItem& item) const;
    /// What the deleter gets for a bin item: the identity, kind and stamp it must still have, the chain of
    /// folders from the scanned one, and (for a folder removed for good) what the tree recorded below it
    /// when it was collected. `asCollected` turns false when the tree no longer records those contents:
    /// nothing of the item is to be removed.
    [[nodiscard]] DeletionItem deletionRequest(const CollectedItem& item, DeletionMode mode,
                                               bool& asCollected) const;
    /// Whether `folder` is one of the node's ancestors.
    [[nodiscard]] bool isBelow(NodeRef ref, NodeRef folder) const;
    /// The rest of a collect once the bin holds the new item: phase, hovers, layout, callback.
    void afterCollect();
    void setFocus(NodeRef node);
    void setSubsetStart(std::optional<NodeRef> start);
    void setCollected(std::vector<CollectedItem> items);
    void setDeletionPhase(DeletionPhase phase);
    void setNotice(std::optional<QString> notice);
    void setBackStack(std::vector<Place> places, bool always);
    void setForwardStack(std::vector<Place> places, bool always);
    void setSnapshots(std::vector<std::string> names);
    /// Settles the bin after an emptying in `mode`: `changedSince` marks the folders left whole because the
    /// tree no longer records what they held when they were collected.
    void finishDeletion(const std::vector<CollectedItem>& items, const std::vector<bool>& changedSince,
                        std::vector<DeletionOutcome> outcomes, DeletionMode mode);
    /// Puts the bin's items at `gone` back into the tree and out of the bin, then shows the notice for them
    /// and the `missing` found before.
    /// Bin items brought back from a saved bin that are not offered for deleting.
    struct Unrestored {
        int gone = 0;       ///< nothing there any more (or not in the tree)
        int changed = 0;    ///< another object there, or one that cannot be examined
        int renumbered = 0; ///< on a disk whose file numbers may have changed since the scan was saved
    };
    /// Takes the items at `gone` and `changed` out of the bin, then tells all of `unrestored` with them.
    void dropUnconfirmed(const std::vector<std::string>& gone, const std::vector<std::string>& changed,
                         Unrestored unrestored);
    void showUnrestoredNotice(Unrestored unrestored);
    /// A bin item gone from its place on disk: another link of an object it counted counts instead
    /// (FileTree::leftDisk); short of memory, the counting stays until its folder is read again.
    void leftDisk(NodeRef node);
    /// Shows the items the running emptying has finished and looks again after progressInterval.
    void showDeletionProgress();
    /// Builds the layout of the focus now, with the chain of folders down to it; notifies nothing.
    void buildShownLayout();
    /// The node now at `path` when it is still the object `before` (a record the refresh let go, or one it
    /// renewed) stood for; none when nothing is there, when it is a handle the refresh let go or when it is
    /// another object.
    [[nodiscard]] std::optional<NodeRef> refind(NodeRef before, const std::string& path,
                                                const std::unordered_set<NodeRef>& gone) const;
    /// Whether `now` is the object the old record `before` identified.
    [[nodiscard]] bool isSameObject(NodeRef before, NodeRef now) const;
    /// Whether a refresh moved or dropped a node that the last layout, or the path to its focus, names.
    [[nodiscard]] bool touchesShown(const std::unordered_map<NodeRef, NodeRef>& remap,
                                    const std::unordered_set<NodeRef>& gone) const;
    void notifyCollection();

    std::shared_ptr<Source> m_source;
    std::shared_ptr<FileTree> m_tree;
    ReportServices m_services;
    NodeRef m_focus;
    std::optional<NodeRef> m_subsetStart;
    SunburstLayout m_layout;
    /// The folders from the root to the layout's focus when it was built: the path bar's crumbs.
    std::vector<NodeRef> m_layoutChain;
    int64_t m_layoutVersion = 0;
    std::optional<SegmentKey> m_chartHover;
    std::optional<SegmentKey> m_listHover;
    std::optional<SegmentKey> m_chartMenuTarget;
    std::vector<CollectedItem> m_collected;
    /// The items' paths, kept beside them so that telling the app about a change copies nothing.
    std::vector<std::string> m_collectedPaths;
    DeletionPhase m_deletionPhase = DeletionPhase::idle();
    std::optional<QString> m_notice;
    ScheduledTask m_deletionTask;
    ScheduledTask m_noticeTask;
    ScheduledTask m_progressTask;
    /// How far the running emptying got: written by the deleting thread, read on the main thread.
    /// `freedBytes[i]` (what bin item i freed) is written before `done` passes i; `current` and
    /// `currentFreed` follow the item being removed, a few times a second.
    struct DeletionProgress {
        explicit DeletionProgress(std::size_t items) : freedBytes(items, 0) {}
        std::atomic<std::size_t> done{0};
        std::vector<uint64_t> freedBytes;
        std::atomic<std::size_t> current{0};
        std::atomic<uint64_t> currentFreed{0};
        /// The deleting thread has returned: every figure above is final.
        void end() {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
            m_endedChanged.notify_all();
        }
        [[nodiscard]] bool waitEnded(std::chrono::milliseconds limit) {
            std::unique_lock lock(m_mutex);
            return m_endedChanged.wait_for(lock, limit, [this] { return m_ended; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_endedChanged;
        bool m_ended = false;
    };
    /// Set to stop the running emptying before its next entry (at quit); one per emptying.
    std::shared_ptr<std::atomic<bool>> m_deletionStop;
    std::shared_ptr<DeletionProgress> m_deletionProgress;
    uint64_t m_shownBytesToGo = 0;
    std::vector<std::string> m_unsettledPaths;
    bool m_noticeHeld = false;
    DeletedCallback m_onDeleted;
    CollectionCallback m_onCollectionChanged;
    DeletingCallback m_onDeletingChanged;
    ItemsChangedCallback m_onItemsChanged;
    std::vector<Place> m_backStack;
    std::vector<Place> m_forwardStack;
    bool m_showsHiddenInfo = false;
    std::optional<std::vector<std::string>> m_snapshots;
    bool m_snapshotsRequested = false;

    // Between applyRefresh and treeDidChange: what the refreshes took away. A dropped record's slot may be
    // reused by a later refresh, so a dropped reference is let go at once instead of being looked at again.
    bool m_focusDropped = false;
    NodeRef m_focusAnchor; ///< while m_focusDropped: the folder the focus was dropped from, followed
    bool m_viewMoved = false;
    /// A node that the views show (chart segments, legend rows, path bar crumbs) got a new handle or went:
    /// the layout must be built again, or every click on it would name a node the tree no longer has.
    bool m_shownMoved = false;
    int64_t m_vanishedItems = 0;
    struct Listed {
        std::chrono::system_clock::time_point at;
        uint64_t inode = 0; ///< of the folder listed: a path that names another folder since has no reading
    };
    /// Folders (absolute paths, bytes) a refresh listed, with when it began; a folder read again whole
    /// brings each folder below it.
    std::unordered_map<std::string, Listed> m_listedAt;
};

} // namespace hv
