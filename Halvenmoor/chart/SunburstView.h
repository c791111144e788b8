#pragma once

#include "base/ByteSize.h"
#include "chart/HoverFader.h"
#include "chart/SunburstPainter.h"
#include "chart/SunburstTransition.h"
#include "layout/SunburstLayout.h"
#include "kit/AccessibleItemSource.h"
#include "look/DynamicColor.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "report/ReportKeys.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

// The animated sunburst chart of the report page. The owner hands it the tree, the layout with a version it
// bumps on every new layout, the centre's size and caption and the highlighted key, and supplies Actions:
// the chart writes the segment under the pointer through hoveredChanged/menuTargetChanged (the menu target is
// the segment under a left press until its release, so that a drag carries what was pressed) and otherwise
// only calls the actions. The chart is always laid out left to right; textDirection only orders the labels.
//
// Keyboard: the owner's hover is also the keyboard's selection. Arrow keys (ReportKeys::stepOfKey) and Return
// go to the actions; the menu key opens the context menu of the selection. While the chart has the keyboard
// focus and the keyboard is in use, a ring runs round the centre disc (FocusRing). For screen readers the
// chart is a chart whose items are its segments, each read as "name, size, share" (Actions::reading), the
// selection announced as the focused item (AccessibleItems).
//
// Drawing: a blossom when the chart comes on screen or has nothing to zoom from, a zoom between layouts, and
// otherwise the still chart from a cached image (per layout version, size, device pixel ratio and
// appearance) with the pulsing or fading segments painted over it; only their area repaints. Frames are
// asked from the shared FrameTicker only while something moves. Time comes from the injected clock, delayed
// work goes through the injected scheduler; both must outlive the view.
class SunburstView : public QWidget, public AccessibleItemSource {
    Q_OBJECT

public:
    struct Description {
        QString title;
        QString detail;
    };
    struct Actions {
        // A folder segment was clicked.
        std::function<void(hv::NodeRef)> onOpen;
        // The centre disc was clicked.
        std::function<void()> onZoomOut;
        // A file, small-items or hidden-space segment was clicked.
        std::function<void(const hv::SunburstSegment&)> onSelect;
        // The hover label's texts for a segment.
        std::function<Description(const hv::SunburstSegment&)> describe;
        // The chart wrote its hovered key (the owner's chart hover).
        std::function<void(std::optional<hv::SegmentKey>)> hoveredChanged;
        // The chart wrote its menu target (the owner's chart menu target).
        std::function<void(std::optional<hv::SegmentKey>)> menuTargetChanged;
        // A context menu was asked for at a global position, after the menu target was hit-tested there.
        std::function<void(QPoint)> contextMenu;
        // A pinch (or Ctrl+wheel) by this relative magnification: positive grows, negative shrinks.
        std::function<void(double)> onPinch;
        // An arrow key moved the keyboard's selection (the owner writes the new one back with setHovered).
        std::function<void(hv::ReportKeys::Step)> onStep;
        // Return or Enter: open the selection as a click does.
        std::function<void()> onActivate;
        // What a screen reader says for a segment ("Photos, 2.6 GB, 12%").
        std::function<QString(const hv::SunburstSegment&)> reading;
    };

    SunburstView(const hv::Clock& clock, hv::Scheduler& scheduler, QWidget* parent = nullptr);
    ~SunburstView() override;

    void setActions(Actions actions);
    // The tree the layouts belong to; zooms are only computed on it.
    void setTree(std::shared_ptr<const hv::FileTree> tree);
    // A new layout when `version` differs from the last one: zooms or blossoms to it once on screen.
    void setLayout(const hv::SunburstLayout& layout, int version);
    void setCenter(const hv::ByteSize::Parts& size, std::optional<QString> caption);
    // The segment drawn with outline, pulse and hover label (none: no highlight).
    void setHighlighted(std::optional<hv::SegmentKey> key);
    // The owner's values of the two keys the chart writes (no action is called). A hover that differs from
    // the chart's own came from the keyboard: screen readers are told the focused item changed.
    void setHovered(std::optional<hv::SegmentKey> key);
    void setMenuTarget(std::optional<hv::SegmentKey> key) { m_menuTarget = key; }
    void setTextDirection(Qt::LayoutDirection direction);
    // The colour the owner shows behind the chart (none: unknown). With an opaque one the chart paints its
    // pictures on it and copies them to the screen rather than blending them, which is several times faster.
    void setBackdrop(std::optional<DynamicColor> color);

    [[nodiscard]] std::optional<hv::SegmentKey> hovered() const { return m_hovered; }
    [[nodiscard]] std::optional<hv::SegmentKey> menuTarget() const { return m_menuTarget; }
    [[nodiscard]] std::optional<hv::SegmentKey> highlighted() const { return m_highlighted; }
    [[nodiscard]] const hv::SunburstLayout& chartLayout() const { return *m_layout; }
    [[nodiscard]] const SunburstTransition& transition() const { return m_transition; }
    [[nodiscard]] const HoverFader& fader() const { return m_fader; }

    // The segment under a point of the view, or none (centre disc, outside, a gap).
    [[nodiscard]] std::optional<hv::SunburstSegment> segmentAt(QPointF point) const;
    // The version of the layout shown (setLayout's).
    [[nodiscard]] int layoutVersion() const { return m_layoutVersion; }
    // The screen reader's text of a segment (empty without the action).
    [[nodiscard]] QString reading(const hv::SunburstSegment& segment) const;
    // The bounds of a segment of the layout shown, in the view's coordinates (empty when it is not shown).
    [[nodiscard]] QRectF segmentBounds(hv::SegmentKey key) const;

    // For screen readers: a chart whose items are the segments, ring by ring, each with its reading.
    [[nodiscard]] uint64_t accessibleItemsVersion() const override { return m_itemsVersion; }
    [[nodiscard]] std::vector<Item> accessibleItems() const override;
    [[nodiscard]] QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }
    // The id of a segment's item.
    [[nodiscard]] static uint64_t itemId(hv::SegmentKey key);

    // Where the hover label of the highlighted segment goes, centre and size; none while nothing is
    // highlighted, the segment is not in the layout or input waits for a transition.
    struct LabelPlace {
        hv::SegmentKey key;
        QPointF center;
        QSizeF size;
    };
    [[nodiscard]] std::optional<LabelPlace> placeHoverLabel() const;

    // How often the still chart was drawn into its cache (tests check that it is reused).
    [[nodiscard]] int cacheRenders() const { return m_cacheRenders; }
    // Drops the cached still chart (benchmarks time a full frame with it).
    void dropCache() { m_cache = {}; }

    // The input the pointer handlers take, in the view's coordinates (public for tests).
    void handleHover(QPointF at);
    void handleHoverEnded();
    void handleTap(QPointF at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // One hover label on screen; two slots let the old one fade out while the new one fades in.
    struct LabelSlot {
        hv::SegmentKey key;
        Description text;
        SegmentColor::Rgb color;
        QPointF center;
        QSizeF size;
        double since = 0; // when it started to appear or to leave
        // The label drawn at full opacity over `pictureArea` (its shadow included), made on first paint.
        QImage picture;
        QRect pictureArea;
        bool pictureDark = false;

        [[nodiscard]] QRectF box() const { return {center - QPointF(size.width(), size.height()) / 2, size}; }
        // The label with its shadow.
        [[nodiscard]] QRectF area() const { return box().adjusted(-16, -12, 16, 20); }
    };

    [[nodiscard]] SunburstPainter::Frame frame() const;
    [[nodiscard]] double now() const;
    [[nodiscard]] bool isDark() const;
    void writeHovered(std::optional<hv::SegmentKey> key);
    void writeMenuTarget(std::optional<hv::SegmentKey> key);
    void refreshLabel();
    [[nodiscard]] QSizeF labelSize(const Description& text) const;
    [[nodiscard]] double labelOpacity(const LabelSlot& slot, bool leaving, double date) const;
    [[nodiscard]] bool labelsFading(double date) const;
    // `draw` painted into an image of `area` at `dpr` filled with `fill` (reusing `reuse`'s memory when it
    // fits), in bands at once, on pool threads; `draw` is given `f` limited to the part of the view its band
    // covers.
    [[nodiscard]] static QImage
    paintLayer(QImage reuse, const QRect& area, qreal dpr, const QColor& fill,
               const SunburstPainter::Frame& f,
               const std::function<void(QPainter&, const SunburstPainter::Frame& band)>& draw);
    // `draw` painted on this thread into a transparent image of `area` at `dpr`, in the view's coordinates
    // and with `hints`.
    [[nodiscard]] static QImage paintPicture(const QRect& area, qreal dpr, QPainter::RenderHints hints,
                                             const std::function<void(QPainter&)>& draw);
    // What the chart's pictures are painted on: the backdrop when it is opaque, else transparency.
    [[nodiscard]] QColor pictureFill() const;
    // Draws a picture of `area` filled with pictureFill(): copied when that is opaque, blended otherwise.
    void drawPicture(QPainter& painter, const QRect& area, const QImage& picture, const QColor& fill);
    [[nodiscard]] static qreal deviceRatio(const QPainter& painter);
    // The keys drawn over the cached still chart: the pulsing and fading ones and the highlighted one, once
    // each.
    [[nodiscard]] std::vector<hv::SegmentKey> overlayKeys() const;
    void paintStill(QPainter& painter, const SunburstPainter::Frame& f, double date);
    [[nodiscard]] QString sizeText() const;
    // The size and caption in the disc: from a picture made once per text, size and appearance, and drawn
    // afresh only while a new number rolls in.
    void paintCenterLabel(QPainter& painter, const SunburstPainter::Frame& f, double date);
    void drawCenterLabel(QPainter& painter, const SunburstPainter::Frame& f, double date) const;
    // A hover label at an opacity, from its picture (made when missing or stale).
    void paintHoverLabel(QPainter& painter, LabelSlot& slot, double opacity) const;
    void drawHoverLabel(QPainter& painter, const LabelSlot& slot) const;
    // The square around the chart (the outer ring and a margin), and its part inside the view.
    [[nodiscard]] QRect chartSquare() const;
    [[nodiscard]] QRectF chartRect() const;
    // The centre disc's square, which holds the centre label.
    [[nodiscard]] QRect centerRect() const;
    void updateTicking();
    void frameTick();

    const hv::Clock& m_clock;
    SunburstTransition m_transition;
    HoverFader m_fader;
    Actions m_actions;
    std::shared_ptr<const hv::FileTree> m_tree;
    std::shared_ptr<const hv::SunburstLayout> m_layout;
    int m_layoutVersion = 0;
    bool m_onScreen = false;
    hv::ByteSize::Parts m_centerSize;
    std::optional<QString> m_centerCaption;
    QString m_previousSize;          // the size text that rolls away
    double m_sizeChangedAt = -1e300; // when the number last changed on screen
    std::optional<hv::SegmentKey> m_hovered;
    std::optional<hv::SegmentKey> m_highlighted;
    std::optional<hv::SegmentKey> m_menuTarget;
    Qt::LayoutDirection m_textDirection = Qt::LeftToRight;
    std::optional<DynamicColor> m_backdrop;
    QSizeF m_tooltipSize{180, 46};

    std::optional<LabelSlot> m_label;   // the current label (appearing or shown)
    std::optional<LabelSlot> m_leaving; // the previous one, fading out

    struct CacheKey {
        int version = -1;
        QSize size;
        qreal dpr = 0;
        bool dark = true;
        QRgb fill = 0;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    QImage m_cache;
    QImage m_frame; // the segments of the last transition frame
    // A pulsing or fading segment painted alone over `area`, at pulse level 0 and 1, for one still picture.
    struct OverlayPictures {
        hv::SegmentKey key;
        bool highlighted = false;
        CacheKey cacheKey;
        QRect area;
        QImage rest;
        QImage pulsed;
    };
    std::vector<OverlayPictures> m_overlays; // those of the last still frame
    struct LabelKey {
        QString size;
        std::optional<QString> caption;
        QRect box;
        qreal dpr = 0;
        bool dark = true;
        friend bool operator==(const LabelKey&, const LabelKey&) = default;
    };
    QImage m_centerLabel; // the still centre label, over the disc's square
    LabelKey m_centerLabelKey;
    CacheKey m_cacheKey;
    QRegion m_roundPart;     // the disc inscribed in the chart's square, in the pictures' pixels
    QRect m_roundPartSquare; // that square
    int m_cacheRenders = 0;

    std::optional<QPointF> m_pressAt;
    bool m_ticking = false;
    uint64_t m_itemsVersion = 0; // raised whenever what accessibleItems() gives may change
    QRectF m_lastDirty;
};
