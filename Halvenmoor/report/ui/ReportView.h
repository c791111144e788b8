#pragma once

#include "layout/SegmentKey.h"
#include "platform/ScheduledTask.h"
#include "report/PinchZoom.h"
#include "report/ReportKeys.h"
#include "tree/NodeRef.h"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class SunburstView;
class TopStrip;

namespace hv {

class AppModel;
class Clock;
class ReportModel;
class Scheduler;
class Source;
class ZoomSequenceRunner;

/// The report page of one opened result: a 52-px top strip, the column (legend above the Waste bin) on the
/// leading side, the sunburst chart of the report's focus on the trailing side, and overlays. Everything it
/// shows comes from the report model and the app model; it keeps only view state (pinch scale, focus).
///
/// Pieces built elsewhere go into named slots, each a plain, empty container widget with a layout of zero
/// margins; a piece is added with `slot->layout()->addWidget(piece)` and is then owned by the page:
/// - navigationSlot(): the toolbar's leading items, in order history buttons, Volumes button, path bar
///   (horizontal, spacing 10; give the path bar stretch 1).
/// - shareSlot(): the share cluster at the strip's trailing end (horizontal).
/// - legendSlot(): the top of the column, taking its free height (vertical): the legend, or the
///   hidden-space legend while the report explains hidden space (the piece switches itself).
/// - binSlot(): the bottom of the column, at its size hint, at least 14 below the legend (vertical).
/// - hiddenSpaceSlot(): takes the chart's place while the report's showsHiddenInfo is set (vertical); a
///   click anywhere in it that its content does not take returns to the chart.
/// - noteSlot(): centred under the chart area, 10 above the bottom, at its size hint; hidden while hidden
///   space is explained (vertical).
/// - overlaySlot(): covers the whole page above everything; starts hidden: its content shows and hides it
///   (it takes the page's input while shown) (vertical, centred).
///
/// Input: Ctrl+Up zooms out, Ctrl+Down opens the hovered folder, Ctrl+Delete and Ctrl+Backspace put the
/// hovered node into the Waste bin (ReportKeys), space previews the node keyboard commands act on. The
/// keyboard selects as the pointer hovers (ReportModel::moveSelection): the arrow keys move through the
/// chart's segments while it has the focus, and through the legend's rows while its list has it; Return opens
/// the selection; Backspace and Alt+Up zoom out, selecting the folder left. Tab goes round the toolbar's
/// history buttons, Volumes button and path, the chart (or the hidden-space view), the legend, the Waste bin,
/// the note and the share buttons, each region in reading order (FocusOrder). A pinch anywhere on the page
/// (touchpad gesture, or Ctrl+wheel) scales the chart a little and zooms at most once (PinchZoom). The
/// strip's free width moves the window. Each time the page comes on screen its chart takes the keyboard
/// focus; the first report page of a launch to come on screen also starts the scripted zoom run of
/// HV_ZOOM_SEQUENCE (once per launch: AppModel::claimZoomSequence); leaving the screen cancels it.
/// While the overlay slot is shown none of this input acts on the page: the overlay's content has the keys,
/// clicks and wheel.
///
/// A new report model of the same source (its tree was replaced) is handed over with setReport(): the page
/// stays, and with it its chart (transition and hover fading), pinch, measured widths and keyboard focus.
///
/// Ownership: the page shares the report model and the app's clock and scheduler, so they outlive it; the
/// app model must outlive the page (it is only read through a guarded pointer). Main thread only.
class ReportView : public QWidget {
    Q_OBJECT
public:
    /// What other pieces do for the page's input; an empty hook does nothing.
    struct Hooks {
        /// A drag left the chart (pointer moved past the drag distance with the left button); `target` is
        /// the chart's menu target, the segment the drag started on.
        std::function<void(std::optional<SegmentKey> target)> startChartDrag;
        /// Whether a drag over the chart carries something the chart takes.
        std::function<bool(const QMimeData& data)> acceptsChartDrop;
        /// Something was dropped on the chart; true when it was taken.
        std::function<bool(const QMimeData& data)> chartDropped;
        /// A context menu over the chart at a global position; `target` is the chart's menu target there.
        std::function<void(QPoint global, std::optional<SegmentKey> target)> chartContextMenu;
        /// The space key: preview (or stop previewing) `node`.
        std::function<void(NodeRef node)> preview;
    };

    ReportView(AppModel& app, std::shared_ptr<ReportModel> report, QWidget* parent = nullptr);
    ~ReportView() override;

    [[nodiscard]] Hooks& hooks() { return m_hooks; }

    [[nodiscard]] const std::shared_ptr<ReportModel>& report() const { return m_report; }
    /// Shows `report`, a new model of this page's source, from now on. The chart is fed the new tree and
    /// layout; the legend, the hidden-space view, the history buttons, the path bar, the Waste bin panel (and
    /// the outdated-scan note when the source object differs) are built anew for it. The pieces that showed
    /// the previous model are hidden at once and deleted on a later turn of the event loop (one of them may
    /// be in the middle of an event); they keep that model alive until then, so the caller may drop it. A
    /// scripted zoom run in progress ends. Null or the model already shown: nothing happens.
    void setReport(std::shared_ptr<ReportModel> report);
    [[nodiscard]] const std::shared_ptr<Source>& source() const;
    [[nodiscard]] SunburstView& chart() const { return *m_chart; }

    [[nodiscard]] QWidget* navigationSlot() const { return m_navigationSlot; }
    [[nodiscard]] QWidget* shareSlot() const { return m_shareSlot; }
    [[nodiscard]] QWidget* legendSlot() const { return m_legendSlot; }
    [[nodiscard]] QWidget* binSlot() const { return m_binSlot; }
    [[nodiscard]] QWidget* hiddenSpaceSlot() const { return m_hiddenSpaceSlot; }
    [[nodiscard]] QWidget* noteSlot() const { return m_noteSlot; }
    [[nodiscard]] QWidget* overlaySlot() const { return m_overlaySlot; }

    /// The chart's scale while a pinch is in progress (1 otherwise).
    [[nodiscard]] double pinchScale() const { return m_pinchScale; }
    [[nodiscard]] const PinchZoom& pinch() const { return m_pinch; }
    /// Feeds one pinch step (relative magnification) as a gesture does; a Ctrl+wheel pinch ends after a
    /// pause of wheelPinchPause.
    void pinchBy(double delta);
    void pinchEnded();
    static constexpr std::chrono::milliseconds wheelPinchPause{300};

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildChart();
    void bindReport();
    void feedActions();
    /// Builds the pieces that show the model; those they replace are handed back in `retired`. The note
    /// depends on the source only.
    void buildPieces(std::vector<QPointer<QWidget>>& retired, bool newSource);
    void feedLayout();
    void feedCenter();
    void feedHighlight();
    void showHiddenInfo();
    void placeParts();
    void addShortcuts();
    void collectHovered();
    /// Where the keyboard's selection moves now: the chart or the legend when one of them has the focus.
    [[nodiscard]] std::optional<ReportKeys::Area> keyboardArea() const;
    [[nodiscard]] bool overlayIsUp() const;
    void applyPinch(const PinchZoom::Outcome& outcome);
    void setPinchScale(double scale);
    void traceFirstFrame();

    QPointer<AppModel> m_app;
    std::shared_ptr<ReportModel> m_report;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Scheduler> m_scheduler;
    Hooks m_hooks;

    TopStrip* m_strip = nullptr;
    QWidget* m_navigationSlot = nullptr;
    QWidget* m_shareSlot = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_legendSlot = nullptr;
    QWidget* m_binSlot = nullptr;
    SunburstView* m_chart = nullptr;
    // The chart ignores a layout whose version it has seen: versions restart with every model, so the page
    // counts on from the last one it fed.
    int64_t m_layoutBase = 0;
    int64_t m_fedVersion = 0;
    // The pieces that show the current model.
    QPointer<QWidget> m_legend;
    QPointer<QWidget> m_donut;
    QPointer<QWidget> m_history;
    QPointer<QWidget> m_pathBar;
    QPointer<QWidget> m_collector;
    QPointer<QWidget> m_note;
    QWidget* m_hiddenSpaceSlot = nullptr;
    QWidget* m_noteSlot = nullptr;
    QWidget* m_overlaySlot = nullptr;
    std::optional<QPoint> m_chartPressAt;
    QRect m_chartArea;
    PinchZoom m_pinch;
    double m_pinchScale = 1;
    ScheduledTask m_wheelPinchEnd;
    std::unique_ptr<ZoomSequenceRunner> m_zoomRun;
    bool m_tracedFirstFrame = false;
};

} // namespace hv
