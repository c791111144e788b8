/*
 * A widget that paints the sunburst chart, its centre label and a fading hover label, and turns
 * mouse, keyboard, wheel and pinch input into the owner's callbacks in m_actions. During a blossom
 * or zoom, the whole chart is re-rendered into m_frame on every paint. Otherwise a cached still
 * picture is keyed on layout version, size, device ratio, appearance and fill, with small
 * per-segment pictures laid over it for highlighted and pulsing segments. A FrameTicker
 * subscription drives animation; updateTicking keeps it only while something moves and the widget
 * is visible, and frameTick repaints everything or just the changed area. m_itemsVersion is bumped
 * whenever the accessible items may have changed.
 */
#include "chart/SunburstView.h"

#include "chart/BandPaint.h"
#include "chart/ChartGeometry.h"
#include "chart/ChartTime.h"
#include "kit/AccessibleItems.h"
#include "kit/FocusRing.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ElideText.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "look/Shadow.h"
#include "look/TabularText.h"
#include "look/Theme.h"
#include "platform/Log.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Length of the hover label's fade, used both for appearing and for leaving.
constexpr double labelFadeSeconds = 0.12;
// Length of the centre number's roll after a size change.
constexpr double sizeRollSeconds = 0.3;
// Label metrics in pixels. The width is leading + dot + dot spacing + text + trailing, and the
// text is capped at 240.
constexpr double labelHeight = 46;
constexpr double labelTextMaxWidth = 240;
constexpr double labelLeading = 14;
constexpr double labelTrailing = 18;
constexpr double labelDot = 8;
constexpr double labelDotSpacing = 10;

QColor withAlpha(QColor color, double alpha) {
    // Alpha is clamped to 0 ... 1 before it is set.
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// The pixels of a picture of `area` at `dpr`: at least one.
QSize picturePixels(const QRect& area, qreal dpr) {
    // For example, a 100×50 area at ratio 1.5 gives 150×75 pixels, and an empty area gives 1×1, so
    // a QImage is never null.
    return (QSizeF(area.size()) * dpr).toSize().expandedTo(QSize(1, 1));
}

} // namespace

SunburstView::SunburstView(const hv::Clock& clock, hv::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_transition(clock, scheduler), m_fader(clock, scheduler),
      m_layout(std::make_shared<hv::SunburstLayout>()) {
    // Tracking makes moves without a pressed button reach handleHover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Not opaque: whatever lies behind the widget shows wherever the chart leaves pixels clear.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // The geometry is never mirrored; the owner's reading direction only orders the labels.
    setLayoutDirection(Qt::LeftToRight);
    // Starting or ending a transition changes whether the hover label may show and whether frames
    // must tick, so the whole widget repaints.
    connect(&m_transition, &SunburstTransition::isAnimatingChanged, this, [this] {
        refreshLabel();
        updateTicking();
        update();
    });
    // A fade starting or ending repaints the overlay area at once rather than on the next tick.
    connect(&m_fader, &HoverFader::isAnimatingChanged, this, [this] {
        updateTicking();
        frameTick();
    });
    // Without a current Appearance there is no repaint on an appearance change.
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, [this] { update(); });
}

SunburstView::~SunburstView() {
    // Unsubscribing keeps the shared ticker from calling into a destroyed widget.
    FrameTicker::shared().unsubscribe(this);
}

void SunburstView::setActions(Actions actions) {
    m_actions = std::move(actions);
    // The callbacks produce the accessible readings and label texts, so items and label are
    // refreshed.
    ++m_itemsVersion;
    refreshLabel();
}

void SunburstView::setTree(std::shared_ptr<const hv::FileTree> tree) {
    m_tree = std::move(tree);
    // The transition gets the same tree, so a zoom map is only computed for layouts of this tree.
    m_transition.setTree(m_tree);
}

void SunburstView::setLayout(const hv::SunburstLayout& layout, int version) {
    // m_layout starts non-null in the constructor, so an unchanged version is skipped.
    if (version == m_layoutVersion && m_layout) return;
    m_layoutVersion = version;
    // A fresh shared copy lets the transition keep the previous layout as its zoom source while
    // this one becomes current.
    m_layout = std::make_shared<const hv::SunburstLayout>(layout);
    ++m_itemsVersion;
    // Off screen nothing animates; showEvent later starts a blossom from whatever layout is set.
    if (m_onScreen) m_transition.handleLayoutChange(m_layout);
    refreshLabel();
    update();
}

void SunburstView::setCenter(const hv::ByteSize::Parts& size, std::optional<QString> caption) {
    if (size == m_centerSize && caption == m_centerCaption) return;
    // Only a change in the number rolls, and only when shown. The old text is taken before
    // m_centerSize is overwritten.
    if (size.number != m_centerSize.number && m_onScreen && isVisible()) {
        // The new number rolls in over the old one.
        m_previousSize = sizeText();
        m_sizeChangedAt = now();
    }
    m_centerSize = size;
    m_centerCaption = std::move(caption);
    ++m_itemsVersion;
    // Called after m_sizeChangedAt is set, so the roll window starts the ticker.
    updateTicking();
    // Only the centre box shows the size and caption.
    update(centerRect());
}

void SunburstView::setHighlighted(std::optional<hv::SegmentKey> key) {
    if (key == m_highlighted) return;
    const auto old = std::exchange(m_highlighted, key);
    // The fader receives both keys so the old highlight fades out while the new one fades in.
    m_fader.moveHighlight(old, key);
    refreshLabel();
    updateTicking();
    // Repaints the new highlight immediately instead of waiting for a tick.
    frameTick();
}

void SunburstView::setTextDirection(Qt::LayoutDirection direction) {
    if (direction == m_textDirection) return;
    m_textDirection = direction;
    update();
}

void SunburstView::setBackdrop(std::optional<DynamicColor> color) {
    if (color == m_backdrop) return;
    m_backdrop = color;
    update();
}

double SunburstView::now() const {
    return chartSeconds(m_clock);
}

bool SunburstView::isDark() const {
    return Appearance::currentIsDark();
}

SunburstPainter::Frame SunburstView::frame() const {
    // `visible` stays null here, so segments are culled only when paintLayer supplies a band.
    return {ChartGeometry::chartCenter(size()), ChartGeometry::chartScale(size()), isDark()};
}

std::optional<hv::SunburstSegment> SunburstView::segmentAt(QPointF point) const {
    const SunburstPainter::Frame f = frame();
    const ChartGeometry::Polar polar = ChartGeometry::polarOf(point, f.center);
    const auto ring = ChartGeometry::ringIndex(polar.distance, f.scale);
    // Ring 0 is the centre disc, and no ring index means outside the rings; neither holds a
    // segment.
    if (!ring || *ring < 1) return std::nullopt;
    return m_layout->hitTest(*ring, polar.angle);
}

// ---- pointer ----

void SunburstView::writeHovered(std::optional<hv::SegmentKey> key) {
    // Pointer hover: notifies the owner on change. setHovered, the keyboard path, notifies
    // accessibility instead.
    if (m_hovered == key) return;
    m_hovered = key;
    ++m_itemsVersion;
    if (m_actions.hoveredChanged) m_actions.hoveredChanged(key);
}

void SunburstView::writeMenuTarget(std::optional<hv::SegmentKey> key) {
    if (m_menuTarget == key) return;
    m_menuTarget = key;
    // The owner hears only real changes of the menu target.
    if (m_actions.menuTargetChanged) m_actions.menuTargetChanged(key);
}

void SunburstView::setHovered(std::optional<hv::SegmentKey> key) {
    // Set by the owner for the keyboard selection. It announces the move to accessibility and does
    // not call hoveredChanged back.
    if (key == m_hovered) return;
    m_hovered = key;
    ++m_itemsVersion;
    if (key) AccessibleItems::selectionMoved(*this, itemId(*key));
}

uint64_t SunburstView::itemId(hv::SegmentKey key) {
    // The id is the key's hash, so accessibleItems and selectionMoved name the same segment alike.
    return std::hash<hv::SegmentKey>{}(key);
}

std::vector<AccessibleItemSource::Item> SunburstView::accessibleItems() const {
    std::vector<Item> items;
    // One item per segment in ring order. Each item's bounds include the highlight outline, and
    // its selected flag follows the hover.
    for (const auto& ring : m_layout->rings())
        for (const hv::SunburstSegment& segment : ring)
            items.push_back({itemId(segment.key), reading(segment),
                             SunburstPainter::segmentBounds(segment, frame()).toAlignedRect(),
                             m_hovered == segment.key});
    return items;
}

QString SunburstView::reading(const hv::SunburstSegment& segment) const {
    return m_actions.reading ? m_actions.reading(segment) : QString();
}

QRectF SunburstView::segmentBounds(hv::SegmentKey key) const {
    const auto segment = m_layout->segment(key);
    return segment ? SunburstPainter::segmentBounds(*segment, frame()) : QRectF();
}

void SunburstView::keyPressEvent(QKeyEvent* event) {
    // Only bare keys count, keypad included: keypad Enter activates, while Shift+Enter goes to the
    // owner.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        // A key the chart area maps to a step is consumed; other keys fall through.
        if (const auto step = hv::ReportKeys::stepOfKey(hv::ReportKeys::Area::chart, event->key())) {
            if (m_actions.onStep) m_actions.onStep(*step);
            return event->accept();
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (m_actions.onActivate) m_actions.onActivate();
            return event->accept();
        }
    }
    // Space and the rest go to the owner.
    event->ignore();
}

void SunburstView::handleHover(QPointF at) {
    // The trace line fits 96 characters; snprintf cuts anything longer.
    if (hv::traceEnabled()) {
        char line[96];
        std::snprintf(line, sizeof line, "%.0f,%.0f animating=%d", at.x(), at.y(),
                      m_transition.isAnimating() ? 1 : 0);
        hv::hvTrace("hover", line);
    }
    // While blocked, the previous hover and menu target stay as they were.
    if (m_transition.inputBlocked()) return;
    std::optional<hv::SegmentKey> key;
    if (const auto segment = segmentAt(at)) key = segment->key;
    writeHovered(key);
    // While the button is down the menu target stays what was pressed: a drag carries it.
    if (!m_pressAt) writeMenuTarget(key);
}

void SunburstView::handleHoverEnded() {
    // Leaving clears the hover only; the menu target stays.
    writeHovered(std::nullopt);
}

void SunburstView::handleTap(QPointF at) {
    if (m_transition.inputBlocked()) return;
    const SunburstPainter::Frame f = frame();
    const double distance = std::hypot(at.x() - f.center.x(), at.y() - f.center.y());
    // A tap inside the centre disc zooms out; this is checked before any segment lookup.
    if (distance < ChartGeometry::centerRadius * f.scale) {
        if (m_actions.onZoomOut) m_actions.onZoomOut();
        return;
    }
    const auto segment = segmentAt(at);
    if (!segment) return;
    // A directory with a node opens, with the hover cleared first. Any other segment, or a
    // directory without a node, is selected.
    if (const auto node = segment->node(); node && segment->kind == hv::SunburstSegment::Kind::directory) {
        writeHovered(std::nullopt);
        if (m_actions.onOpen) m_actions.onOpen(*node);
        return;
    }
    if (m_actions.onSelect) m_actions.onSelect(*segment);
}

void SunburstView::mouseMoveEvent(QMouseEvent* event) {
    // Every move, with or without a button, goes through handleHover; during a press the menu
    // target is held there.
    handleHover(event->position());
}

void SunburstView::leaveEvent(QEvent*) {
    handleHoverEnded();
}

void SunburstView::mousePressEvent(QMouseEvent* event) {
    // Other buttons neither record a press nor change the menu target.
    if (event->button() != Qt::LeftButton) return;
    m_pressAt = event->position();
    // A drag starting here carries what lies under the press, not what the last hover saw: the picture may
    // have changed under a still pointer (the window grew, a transition ended, a segment left for the bin).
    // Nothing while the picture is moving, as for a click.
    std::optional<hv::SegmentKey> key;
    if (!m_transition.inputBlocked())
        if (const auto segment = segmentAt(event->position())) key = segment->key;
    writeMenuTarget(key);
}

void SunburstView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is one more click.
    mousePressEvent(event);
}

void SunburstView::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a recorded left press is ignored.
    if (event->button() != Qt::LeftButton || !m_pressAt) return;
    // The press is cleared before the tap, so later hovers update the menu target again.
    const QPointF pressAt = *std::exchange(m_pressAt, std::nullopt);
    // A press and release within the drag distance is a click; anything longer was a drag.
    if ((event->position() - pressAt).manhattanLength() > QApplication::startDragDistance()) return;
    handleTap(event->position());
}

void SunburstView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: the menu of the keyboard's selection, at the selection.
        writeMenuTarget(m_hovered);
        // With no hovered segment, or empty bounds, the menu opens at the widget's centre.
        const QRectF bounds = m_hovered ? segmentBounds(*m_hovered) : QRectF();
        const QPoint at = bounds.isEmpty() ? rect().center() : bounds.center().toPoint();
        if (m_actions.contextMenu) m_actions.contextMenu(mapToGlobal(at));
        return event->accept();
    }
    // The pointer may not have moved since the last hover (a touchpad's second finger): the menu acts on what
    // lies under it now, and on nothing while the picture is moving.
    std::optional<hv::SegmentKey> key;
    if (!m_transition.inputBlocked())
        if (const auto segment = segmentAt(event->pos())) key = segment->key;
    writeMenuTarget(key);
    if (m_actions.contextMenu) m_actions.contextMenu(event->globalPos());
    event->accept();
}

void SunburstView::wheelEvent(QWheelEvent* event) {
    // Ctrl+wheel stands in for a pinch where the pointing device has none: a notch is 10 %.
    if (!(event->modifiers() & Qt::ControlModifier) || !m_actions.onPinch) {
        event->ignore();
        return;
    }
    // A standard notch is 120 units of vertical delta: 240 gives onPinch(0.2). Horizontal delta is
    // ignored, and a zero delta is still accepted.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) m_actions.onPinch(notches * 0.1);
    event->accept();
}

bool SunburstView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // Only a zoom gesture goes to onPinch, with its value unchanged; every other event takes
        // the base path.
        if (gesture->gestureType() == Qt::ZoomNativeGesture && m_actions.onPinch) {
            m_actions.onPinch(gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- lifecycle ----

void SunburstView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show, coming from the window system, does not restart the blossom; only a show
    // made by the program does.
    if (event->spontaneous()) return;
    m_onScreen = true;
    // The tree may still be null here; it then only rules out a later zoom.
    m_transition.handleAppear(m_tree, m_layout);
    refreshLabel();
    updateTicking();
}

void SunburstView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize moves every segment's bounds and the label's place.
    ++m_itemsVersion;
    refreshLabel();
}

void SunburstView::updateTicking() {
    const double date = now();
    // Frames are needed while a transition, a highlight fade, a label fade or the 0.3 s number
    // roll is under way.
    const bool moving = m_transition.isAnimating() || m_fader.isAnimating() || labelsFading(date) ||
                        date - m_sizeChangedAt < sizeRollSeconds;
    // A hidden widget never stays subscribed.
    const bool tick = moving && isVisible();
    if (tick == m_ticking) return;
    m_ticking = tick;
    // The ticker's time argument is unused; frameTick reads the clock itself.
    if (tick)
        FrameTicker::shared().subscribe(this, [this](double) { frameTick(); });
    else
        FrameTicker::shared().unsubscribe(this);
}

void SunburstView::frameTick() {
    // Runs first, so ticking stops once nothing moves while this last frame still repaints.
    updateTicking();
    // A running transition changes the whole picture.
    if (m_transition.isAnimating()) {
        update();
        return;
    }
    // Only the pulsing and fading segments and the labels change: repaint just their area.
    const SunburstPainter::Frame f = frame();
    // Last frame's area is repainted too, so a segment or label that stopped being overlaid is
    // restored from the still picture.
    QRectF dirty = m_lastDirty;
    QRectF now;
    for (const hv::SegmentKey key : overlayKeys())
        if (const auto segment = m_layout->segment(key)) now |= SunburstPainter::segmentBounds(*segment, f);
    for (const auto* slot : {&m_label, &m_leaving})
        if (*slot) now |= (*slot)->area();
    // The centre disc's box joins whenever anything else is dirty or frames tick, so the rolling
    // number and a disc-reaching outline are repainted with it.
    if (now.isValid() || m_ticking) {
        const double disc = ChartGeometry::centerRadius * f.scale;
        now |= QRectF(f.center - QPointF(disc, disc), QSizeF(2 * disc, 2 * disc));
    }
    m_lastDirty = now;
    dirty |= now;
    if (!dirty.isEmpty()) update(dirty.toAlignedRect());
}

// ---- labels ----

QSizeF SunburstView::labelSize(const Description& text) const {
    // These fonts must match drawHoverLabel's, or the measured box and the drawn text disagree.
    const QFontMetricsF title(AppFont::font(13, QFont::Bold));
    const QFontMetricsF detail(AppFont::font(11));
    // The wider of the two texts wins, capped at 240. A 300 px title with a 120 px detail gives
    // ceil(14 + 8 + 10 + 240 + 18) = 290.
    const double textWidth = std::min(labelTextMaxWidth, std::max(title.horizontalAdvance(text.title),
                                                                  detail.horizontalAdvance(text.detail)));
    return {std::ceil(labelLeading + labelDot + labelDotSpacing + textWidth + labelTrailing), labelHeight};
}

std::optional<SunburstView::LabelPlace> SunburstView::placeHoverLabel() const {
    // No label while nothing is highlighted or input is blocked.
    if (!m_highlighted || m_transition.inputBlocked()) return std::nullopt;
    const auto segment = m_layout->segment(*m_highlighted);
    if (!segment) return std::nullopt;
    const SunburstPainter::Frame f = frame();
    const double middle = (segment->start + segment->end) / 2;
    const ChartGeometry::Radii radii = ChartGeometry::ringRadii(segment->depth, f.scale);
    // The anchor is the middle of the segment, at mid angle and mid radius.
    const QPointF anchor = ChartGeometry::pointAt(f.center, middle, (radii.inner + radii.outer) / 2);
    const double m = ChartGeometry::screenAngle(middle);
    const QSizeF size = m_tooltipSize;
    const double w = size.width() / 2, h = size.height() / 2;
    // The label's centre goes half a width plus 6 px to the right of the anchor when the angle
    // points rightwards (cos ≥ 0), else to the left.
    double x = std::cos(m) >= 0 ? anchor.x() + w + 6 : anchor.x() - w - 6;
    double y = anchor.y();
    // The label is kept 8 px inside the widget. When the widget is narrower than the label plus
    // 16, the min wins and x becomes width - w - 8.
    x = std::min(width() - w - 8, std::max(x, w + 8));
    y = std::min(height() - h - 8, std::max(y, h + 8));
    return LabelPlace{*m_highlighted, {x, y}, size};
}

void SunburstView::refreshLabel() {
    const double date = now();
    // The label's size is measured from its texts before it is placed.
    std::optional<Description> text;
    std::optional<hv::SunburstSegment> segment;
    // The same three conditions as placeHoverLabel, so whenever a place is found, `text` and
    // `segment` are set too.
    if (m_highlighted && !m_transition.inputBlocked()) segment = m_layout->segment(*m_highlighted);
    if (segment) {
        text = m_actions.describe ? m_actions.describe(*segment) : Description{};
        // placeHoverLabel reads m_tooltipSize, so it must be measured first.
        m_tooltipSize = labelSize(*text);
    }
    const auto place = placeHoverLabel();
    // The same segment under the label: texts, place and colour are updated in place without a
    // fade. The old picture is dropped, and the old and new areas are repainted.
    if (place && m_label && m_label->key == place->key) {
        const QRectF before = m_label->area();
        m_label->text = *text;
        m_label->center = place->center;
        m_label->size = place->size;
        m_label->color = SunburstPainter::drawColor(*segment, isDark());
        m_label->picture = {};
        update((before | m_label->area()).toAlignedRect());
        return;
    }
    if (m_label) {
        // A label that had not fully appeared leaves from where it got to.
        const double shown = labelOpacity(*m_label, false, date);
        m_leaving = *m_label;
        m_leaving->since = date - (1 - shown) * labelFadeSeconds;
    }
    m_label.reset();
    // A new label starts fading in now.
    if (place)
        m_label = LabelSlot{place->key,    *text,       SunburstPainter::drawColor(*segment, isDark()),
                            place->center, place->size, date};
    // A label just started or left needs frames for its fade.
    updateTicking();
    // Only the labels change here; whatever else changed asks for its own repaint.
    QRectF dirty;
    for (const auto* slot : {&m_label, &m_leaving})
        if (*slot) dirty |= (*slot)->area();
    if (!dirty.isEmpty()) update(dirty.toAlignedRect());
}

double SunburstView::labelOpacity(const LabelSlot& slot, bool leaving, double date) const {
    // For example, 0.06 s after `since` gives t = 0.5 before easing.
    const double t = std::clamp((date - slot.since) / labelFadeSeconds, 0.0, 1.0);
    const double eased = Motion::easeOut().valueForProgress(t);
    return leaving ? 1 - eased : eased;
}

bool SunburstView::labelsFading(double date) const {
    // A leaving slot stays set after its fade; paintHoverLabel skips it once its opacity is 0.
    if (m_leaving && date - m_leaving->since < labelFadeSeconds) return true;
    return m_label && date - m_label->since < labelFadeSeconds;
}

void SunburstView::paintHoverLabel(QPainter& painter, LabelSlot& slot, double opacity) const {
    // A fully faded slot costs nothing.
    if (opacity <= 0) return;
    // Texts, colour and place change only through refreshLabel, which drops the picture; the appearance and
    // the device ratio are checked here.
    const qreal dpr = deviceRatio(painter);
    const QRect area = slot.area().toAlignedRect();
    // The picture is rebuilt when missing, moved, at another device ratio, or after an appearance
    // change.
    if (slot.picture.isNull() || slot.pictureArea != area || slot.picture.devicePixelRatio() != dpr ||
        slot.pictureDark != isDark()) {
        slot.picture = paintPicture(area, dpr, painter.renderHints(),
                                    [&](QPainter& label) { drawHoverLabel(label, slot); });
        slot.pictureArea = area;
        slot.pictureDark = isDark();
    }
    painter.save();
    painter.setOpacity(opacity);
    // The picture's device ratio makes it cover the area's logical size.
    painter.drawImage(area.topLeft(), slot.picture);
    painter.restore();
}

void SunburstView::drawHoverLabel(QPainter& painter, const LabelSlot& slot) const {
    const bool dark = isDark();
    const QRectF box = slot.box();
    // Half the height as corner radius gives the capsule round ends.
    const double radius = box.height() / 2;
    const bool rtl = m_textDirection == Qt::RightToLeft;
    const QColor color = SunburstPainter::p3Color(slot.color);
    painter.save();
    Shadow{Theme::shadow.resolved(dark), 12, 0, 4}.paint(painter, box, radius);
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.fillPath(capsule, Theme::tooltipBackground.color(dark));
    if (dark) {
        // The segment's tint shows only in the dark appearance.
        QLinearGradient tint(rtl ? box.topRight() : box.topLeft(), rtl ? box.topLeft() : box.topRight());
        tint.setColorAt(0, withAlpha(color, 0.42));
        tint.setColorAt(1, withAlpha(color, 0.18));
        painter.fillPath(capsule, tint);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::hairline.color(dark), 1));
    // Insetting by half a pixel keeps the 1 px hairline inside the box.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    const QFont titleFont = AppFont::font(13, QFont::Bold);
    const QFont detailFont = AppFont::font(11);
    const QFontMetricsF titleMetrics(titleFont), detailMetrics(detailFont);
    // What remains after the fixed parts: a 290 px box leaves 240, matching labelSize.
    const double textWidth = box.width() - labelLeading - labelDot - labelDotSpacing - labelTrailing;
    // Right to left, the dot sits at the right edge and the text block to its left.
    const double dotX = rtl ? box.right() - labelLeading - labelDot : box.left() + labelLeading;
    const double textX = rtl ? box.right() - labelLeading - labelDot - labelDotSpacing - textWidth
                             : box.left() + labelLeading + labelDot + labelDotSpacing;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(dotX, box.center().y() - labelDot / 2, labelDot, labelDot));

    // Title, a 1 px gap and the detail line are stacked and centred on the box.
    const double stack = titleMetrics.height() + 1 + detailMetrics.height();
    const double top = box.center().y() - stack / 2;
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const QColor text = Theme::primaryText.color(dark);
    painter.setFont(titleFont);
    painter.setPen(text);
    painter.drawText(QRectF(textX, top, textWidth, titleMetrics.height()), align,
                     ElideText::middle(slot.text.title, titleFont, textWidth));
    painter.setFont(detailFont);
    painter.setPen(withAlpha(text, 0.7));
    painter.drawText(QRectF(textX, top + titleMetrics.height() + 1, textWidth, detailMetrics.height()), align,
                     detailMetrics.elidedText(slot.text.detail, Qt::ElideRight, textWidth));
    painter.restore();
}

QString SunburstView::sizeText() const {
    // The size is shown as the number, a space and the unit.
    return QString::fromStdString(m_centerSize.number) + QLatin1Char(' ') +
           QString::fromStdString(m_centerSize.unit);
}

void SunburstView::paintCenterLabel(QPainter& painter, const SunburstPainter::Frame& f, double date) {
    // During a roll the label is drawn directly every frame. Otherwise a single image is cached on
    // text, caption, box, device ratio and appearance. A change time still ahead gives a negative
    // roll and uses the cache.
    const double roll = (date - m_sizeChangedAt) / sizeRollSeconds;
    if (roll >= 0 && roll < 1) {
        drawCenterLabel(painter, f, date);
        return;
    }
    const QRect box = centerRect();
    const qreal dpr = deviceRatio(painter);
    LabelKey key{sizeText(), m_centerCaption, box, dpr, f.dark};
    if (m_centerLabel.isNull() || !(key == m_centerLabelKey)) {
        m_centerLabel = paintPicture(box, dpr, painter.renderHints(),
                                     [&](QPainter& label) { drawCenterLabel(label, f, date); });
        m_centerLabelKey = std::move(key);
    }
    painter.drawImage(box.topLeft(), m_centerLabel);
}

void SunburstView::drawCenterLabel(QPainter& painter, const SunburstPainter::Frame& f, double date) const {
    const double radius = ChartGeometry::centerRadius * f.scale;
    const double boxWidth = radius * 1.62;
    const bool dark = f.dark;
    const QString sizeText = this->sizeText();
    // A blank size with no caption draws nothing.
    if (sizeText.trimmed().isEmpty() && !m_centerCaption) return;

    // The size shrinks to at most 0.6 of its size to fit the disc.
    const int full = std::max(1, int(std::lround(24 * f.scale)));
    // The full size is 24 px at scale 1, never below 1.
    QFont sizeFont = AppFont::font(full, QFont::Bold);
    const double natural = TabularText::width(sizeText, sizeFont);
    // Natural width 150 in a 100 px box gives floor(24 × 100 / 150) = 16 px. At 300 it would be 8,
    // so the 14 px floor (0.6 × 24) wins.
    if (natural > boxWidth)
        sizeFont.setPixelSize(
            std::max(int(std::lround(full * 0.6)), int(std::floor(full * boxWidth / natural))));
    const double sizeHeight = QFontMetricsF(sizeFont).height();

    // The caption wraps onto two lines at most, shrinking to 0.8 of its size before it is cut.
    std::vector<QString> captionLines;
    QFont captionFont;
    double captionHeight = 0;
    if (m_centerCaption && !m_centerCaption->isEmpty()) {
        // An 11 px base with the scale taken as at least 0.85: scale 0.5 gives lround(9.35) = 9
        // px.
        const int captionFull = std::max(1, int(std::lround(11 * std::max(f.scale, 0.85))));
        // Tries 100 %, 90 % and 80 % of the base size, and stops at the first that fits in two
        // lines.
        for (const double shrink : {1.0, 0.9, 0.8}) {
            captionFont = AppFont::font(std::max(1, int(std::lround(captionFull * shrink))));
            QTextLayout layout(*m_centerCaption, captionFont);
            layout.beginLayout();
            captionLines.clear();
            bool more = false;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(boxWidth);
                // A third line means the text does not fit; it is not added.
                if (captionLines.size() == 2) {
                    more = true;
                    break;
                }
                captionLines.push_back(m_centerCaption->mid(line.textStart(), line.textLength()).trimmed());
            }
            layout.endLayout();
            if (!more) break;
            // Still too long at 80 %: the second line is replaced by the caption from there on,
            // elided to the box width.
            if (shrink == 0.8) {
                // Cut on the second line: it takes the rest of the text, elided.
                const QFontMetricsF metrics(captionFont);
                const qsizetype secondStart = m_centerCaption->indexOf(captionLines[1]);
                captionLines[1] =
                    metrics.elidedText(m_centerCaption->mid(secondStart), Qt::ElideRight, boxWidth);
            }
        }
        // The caption is one or two lines tall at the font's line spacing.
        captionHeight = QFontMetricsF(captionFont).lineSpacing() * double(captionLines.size());
    }
    const double spacing = captionLines.empty() ? 0 : 3 * f.scale;
    // The size and caption block is centred vertically on the disc.
    double top = f.center.y() - (sizeHeight + spacing + captionHeight) / 2;
    const QRectF sizeBox(f.center.x() - boxWidth / 2, top, boxWidth, sizeHeight);
    painter.setPen(Theme::primaryText.color(dark));
    const double roll = (date - m_sizeChangedAt) / sizeRollSeconds;
    if (roll >= 0 && roll < 1) {
        // The old number leaves upwards and fades while the new one comes up from below.
        const double e = Motion::easeInOut().valueForProgress(roll);
        const double travel = sizeHeight * 0.6;
        painter.save();
        // The clip reaches 20 % of the size height beyond the box, so sliding numbers are cut just
        // past it.
        painter.setClipRect(sizeBox.adjusted(0, -sizeHeight * 0.2, 0, sizeHeight * 0.2));
        painter.setOpacity(1 - e);
        // The old number moves up by 0.6 × height × e as it fades and the new one rises from 0.6 ×
        // height below. At e = 0.5 both sit 0.3 × height off, at half opacity.
        TabularText::draw(painter, sizeBox.translated(0, -travel * e), Qt::AlignCenter, m_previousSize,
                          sizeFont);
        painter.setOpacity(e);
        TabularText::draw(painter, sizeBox.translated(0, travel * (1 - e)), Qt::AlignCenter, sizeText,
                          sizeFont);
        painter.restore();
    } else {
        TabularText::draw(painter, sizeBox, Qt::AlignCenter, sizeText, sizeFont);
    }
    top += sizeHeight + spacing;
    painter.setFont(captionFont);
    painter.setPen(Theme::secondaryText.color(dark));
    const double lineSpacing = QFontMetricsF(captionFont).lineSpacing();
    for (const QString& line : captionLines) {
        painter.drawText(QRectF(f.center.x() - boxWidth / 2, top, boxWidth, lineSpacing), Qt::AlignCenter,
                         line);
        top += lineSpacing;
    }
}

// ---- drawing ----

qreal SunburstView::deviceRatio(const QPainter& painter) {
    const QTransform device = painter.deviceTransform();
    // Length of the device transform's x axis: a 2× screen gives 2. The 1e-3 floor keeps picture
    // sizes positive.
    return std::max<qreal>(std::hypot(device.m11(), device.m12()), 1e-3);
}

QRect SunburstView::centerRect() const {
    const SunburstPainter::Frame f = frame();
    const double radius = ChartGeometry::centerRadius * f.scale;
    return QRectF(f.center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)).toAlignedRect();
}

QRect SunburstView::chartSquare() const {
    const SunburstPainter::Frame f = frame();
    // The square reaches 4 px beyond the outer ring's radius.
    const double half = ChartGeometry::outerRadius * f.scale + 4;
    return QRectF(f.center - QPointF(half, half), QSizeF(2 * half, 2 * half)).toAlignedRect();
}

QRectF SunburstView::chartRect() const {
    // Clipped to the widget, so pictures never exceed it.
    return chartSquare() & rect();
}

QColor SunburstView::pictureFill() const {
    if (!m_backdrop) return Qt::transparent;
    const QColor color = m_backdrop->color(isDark());
    // Only an opaque backdrop is baked into the pictures. A translucent or absent one leaves them
    // transparent, to blend over what lies behind.
    return color.alpha() == 255 ? color : QColor(Qt::transparent);
}

void SunburstView::drawPicture(QPainter& painter, const QRect& area, const QImage& picture,
                               const QColor& fill) {
    // Without a baked backdrop, the whole image is blended in.
    if (fill.alpha() != 255) {
        painter.drawImage(area.topLeft(), picture);
        return;
    }
    // The chart is round: its square's corners show only the backdrop, which the owner painted already.
    const qreal dpr = picture.devicePixelRatio();
    const QRect square = chartSquare();
    // The chart square in the picture's pixels, relative to the area: a square at (10, 10) in an
    // area at (0, 0) at ratio 2 starts at (20, 20).
    const QRect disc =
        QRectF(QPointF(square.topLeft() - area.topLeft()) * dpr, QSizeF(square.size()) * dpr).toAlignedRect();
    // The ellipse region is rebuilt only when the square moves or the ratio changes.
    if (disc != m_roundPartSquare) {
        m_roundPart = QRegion(disc, QRegion::Ellipse);
        m_roundPartSquare = disc;
    }
    // The elliptical region goes along, so the corners outside the disc are left to the backdrop.
    drawOpaqueImage(painter, area.topLeft(), picture, m_roundPart);
}

QImage SunburstView::paintLayer(QImage reuse, const QRect& area, qreal dpr, const QColor& fill,
                                const SunburstPainter::Frame& f,
                                const std::function<void(QPainter&, const SunburstPainter::Frame&)>& draw) {
    const QSize pixels = picturePixels(area, dpr);
    // The buffer is reused when size and ratio match; otherwise a new one is made.
    if (reuse.size() != pixels || reuse.devicePixelRatio() != dpr) {
        reuse = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        reuse.setDevicePixelRatio(dpr);
    }
    paintInBands(reuse, fill, [&](QPainter& layer, const QRectF& band) {
        // Shifted so widget coordinates land in the picture. The band, moved back to widget
        // coordinates, becomes `visible`, so drawSegment culls segments outside it.
        layer.translate(-area.topLeft());
        SunburstPainter::Frame banded = f;
        banded.visible = band.translated(area.topLeft());
        draw(layer, banded);
    });
    return reuse;
}

QImage SunburstView::paintPicture(const QRect& area, qreal dpr, QPainter::RenderHints hints,
                                  const std::function<void(QPainter&)>& draw) {
    // A fresh transparent image, painted in one pass on the calling thread.
    QImage picture(picturePixels(area, dpr), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHints(hints);
    painter.translate(-area.topLeft());
    draw(painter);
    return picture;
}

std::vector<hv::SegmentKey> SunburstView::overlayKeys() const {
    // Fading keys plus the highlight, sorted and deduplicated, so a highlighted segment that is
    // also fading is drawn once.
    auto keys = m_fader.animatingKeys();
    if (m_highlighted) keys.push_back(*m_highlighted);
    std::sort(keys.begin(), keys.end(), [](hv::SegmentKey a, hv::SegmentKey b) {
        return std::pair(int(a.variant), a.ref.raw) < std::pair(int(b.variant), b.ref.raw);
    });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void SunburstView::paintStill(QPainter& painter, const SunburstPainter::Frame& f, double date) {
    const qreal dpr = deviceRatio(painter);
    const QRect area = chartRect().toRect();
    const QColor fill = pictureFill();
    // Highlight and pulses are not part of the key; they are overlays, so hovering never
    // re-renders the still picture.
    const CacheKey key{m_layoutVersion, size(), dpr, f.dark, fill.rgba()};
    if (m_cache.isNull() || !(key == m_cacheKey)) {
        m_cache = paintLayer(std::move(m_cache), area, dpr, fill, f,
                             [&](QPainter& layer, const SunburstPainter::Frame& band) {
                                 SunburstPainter::drawStatic(layer, *m_layout, band);
                                 SunburstPainter::drawCenterDisc(layer, band);
                             });
        m_cacheKey = key;
        // Counts re-renders of the still picture.
        ++m_cacheRenders;
    }
    drawPicture(painter, area, m_cache, fill);
    // Pulsing and fading segments go over their cached picture. (The disc is in the picture too: a highlight
    // outline reaches at most a fraction of a pixel over its edge at the smallest scales.) A pulse only
    // darkens a segment's colour, and in proportion to its level, so each segment is painted once at level 0
    // and once at level 1, and a frame shows the second over the first at the level's opacity.
    std::vector<OverlayPictures> kept;
    for (const hv::SegmentKey k : overlayKeys()) {
        const auto segment = m_layout->segment(k);
        if (!segment) continue;
        const double level = std::clamp(m_fader.highlightLevel(k, date), 0.0, 1.0);
        const bool highlighted = m_highlighted == k;
        // A segment at rest and not highlighted matches the still picture. Its overlay pictures
        // are not kept, and so are dropped.
        if (level <= 0 && !highlighted) continue;
        const auto same = [&](const OverlayPictures& o) {
            return o.key == k && o.highlighted == highlighted && o.cacheKey == key;
        };
        // Pictures are reused only while key, highlight and still-picture key all match.
        if (const auto found = std::find_if(m_overlays.begin(), m_overlays.end(), same);
            found != m_overlays.end()) {
            kept.push_back(std::move(*found));
        } else {
            OverlayPictures made{k,   highlighted,
                                 key, SunburstPainter::segmentBounds(*segment, f).toAlignedRect() & rect(),
                                 {},  {}};
            // Two pictures per segment: its look at level 0 (rest) and at level 1 (pulsed).
            for (const double at : {0.0, 1.0})
                (at == 0 ? made.rest : made.pulsed) =
                    paintLayer(QImage(), made.area, dpr, Qt::transparent, f,
                               [&](QPainter& layer, const SunburstPainter::Frame& band) {
                                   SunburstPainter::drawStaticSegment(layer, *segment, at, highlighted, band);
                               });
            kept.push_back(std::move(made));
        }
        const OverlayPictures& o = kept.back();
        painter.drawImage(o.area.topLeft(), o.rest);
        if (level > 0) {
            painter.setOpacity(level);
            // For opaque pixels this equals drawStaticSegment's darkening: at level 0.5, c blended
            // with 0.67 c gives 0.835 c.
            painter.drawImage(o.area.topLeft(), o.pulsed);
            painter.setOpacity(1);
        }
    }
    // Overlays not drawn this frame are discarded.
    m_overlays = std::move(kept);
}

void SunburstView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double date = now();
    const SunburstPainter::Frame f = frame();
    const SunburstTransition::Kind& kind = m_transition.kind();
    // Progress is 1 when no transition runs.
    const double p = m_transition.progress(date);
    const bool blossom = m_transition.isAnimating() && kind.type == SunburstTransition::Kind::Type::blossom;
    // A zoom without a source layout falls back to the still picture.
    const bool zoom = m_transition.isAnimating() && kind.type == SunburstTransition::Kind::Type::zoom &&
                      m_transition.from();
    if (blossom || zoom) {
        const QRect area = chartRect().toRect();
        const QColor fill = pictureFill();
        // The frame buffer is reused from paint to paint when its size and ratio allow.
        m_frame = paintLayer(std::move(m_frame), area, deviceRatio(painter), fill, f,
                             [&](QPainter& layer, const SunburstPainter::Frame& band) {
                                 if (blossom)
                                     SunburstPainter::drawBlossom(layer, *m_layout, band, p);
                                 else
                                     SunburstPainter::drawZoom(layer, *m_transition.from(), *m_layout,
                                                               kind.map, band, p);
                                 SunburstPainter::drawCenterDisc(layer, band);
                             });
        drawPicture(painter, area, m_frame, fill);
    } else {
        paintStill(painter, f, date);
    }
    // The centre label goes over the disc, which the pictures already contain.
    paintCenterLabel(painter, f, date);
    if (FocusRing::isShown(*this)) {
        // Round the centre disc, just clear of the first ring.
        const double radius = ChartGeometry::centerRadius * f.scale - FocusRing::width;
        QPainterPath ring;
        ring.addEllipse(f.center, radius, radius);
        FocusRing::paint(painter, ring, f.dark);
    }
    // The leaving label is painted under the current one.
    if (m_leaving) paintHoverLabel(painter, *m_leaving, labelOpacity(*m_leaving, true, date));
    if (m_label) paintHoverLabel(painter, *m_label, labelOpacity(*m_label, false, date));
}
