/*
 * Paints the legend as one widget: one row per segment from LegendContent, then, when an available
 * figure is present, a separator and one or two available-space rows. rowRect stacks the
 * fixed-height rows below the top padding and adds the separator block before the info rows.
 * Painting, hit testing, tooltips and accessibility all use it, and mirroredX flips each element
 * right to left. Hover, keyboard steps and Return go to the ReportModel, whose listHover is read
 * back as the selected row. Drags and context menus of node rows go to the owner's Actions hooks.
 */
#include "report/ui/LegendList.h"

#include "kit/AccessibleItems.h"
#include "kit/FocusRing.h"
#include "kit/Glyph.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ElideText.h"
#include "look/TabularText.h"
#include "look/Theme.h"
#include "model/DisplayText.h"
#include "report/ReportModel.h"
#include "report/SizeText.h"
#include "report/SwatchColor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <algorithm>

namespace hv {

namespace {

constexpr double kPadH = 10; // list content, left and right
constexpr double kPadTop = 10;
constexpr double kPadBottom = 12;
constexpr double kRowPad = 10; // inside a row, left and right
constexpr double kDotFrame = 16;
constexpr double kDotGap = 8;
constexpr double kPercentWidth = 46;
constexpr double kPercentGap = 14;
constexpr double kSpacer = 10;
constexpr double kLockSize = 10;
constexpr double kLockGap = 5;
constexpr double kSeparatorBlock = 21; // 10 above, the 1-px line, 10 below
constexpr double kInfoGap = 8;         // least room between an info row's title and its size

QFont percentFont() {
    return AppFont::font(12);
}

QFont titleFont(bool highlighted) {
    return AppFont::font(14, highlighted ? QFont::DemiBold : QFont::Normal);
}

DynamicColor titleColor(SunburstSegment::Kind kind) {
    switch (kind) {
    case SunburstSegment::Kind::hiddenSpace:
        return Theme::hiddenSpace;
    case SunburstSegment::Kind::smallerObjects:
        return Theme::secondaryText;
    default:
        return Theme::primaryText;
    }
}

// The dot's centre sits half a cap height of the 14-px face above the baseline.
double markCentre(double baseline) {
    // Used by the segment dots, the info rings and the lock, so all three sit on the same line
    // beside the text.
    return baseline - QFontMetricsF(AppFont::font(14)).capHeight() / 2;
}

} // namespace

LegendList::LegendList(ReportModel& report, QWidget* parent) : QWidget(parent), m_report(report) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Legend", "Accessible name of the list of items beside the chart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
}

QString LegendList::restrictedTip() {
    return tr("Restricted folder: Halvenmoor couldn't read it. Run a Deep Scan (Admin) to include it.",
              "Tooltip of the lock beside a folder the scan could not read");
}

void LegendList::setContent(const LegendContent& content) {
    // The height is taken before and after the swap so that layout is asked to recompute only when
    // it actually changes.
    const int oldHeight = contentHeight();
    // Kept to tell a selection move apart from a content refresh that leaves the highlighted key
    // unchanged.
    const std::optional<SegmentKey> selectedBefore = m_content.highlighted;
    m_content = content;
    // A new version tells the accessibility side that the item list must be fetched again.
    ++m_itemsVersion;
    // Every row shares one size column; it also widens for a size wider than the usual reserve (only the
    // largest units can get there), so that no size reaches into the percentages.
    m_sizeColumn = SizeText::columnWidth(sizePixels, SizeText::columnDigits());
    // Each row's own size width can only widen the reserved column, never narrow it.
    for (const LegendContent::Row& row : m_content.rows)
        m_sizeColumn = std::max(m_sizeColumn, SizeText::of(row.segment.size, sizePixels).width());
    if (contentHeight() != oldHeight) {
        updateGeometry();
        emit contentHeightChanged();
    }
    update();
    // Scrolling and announcing happen only when a row is selected, the list has focus and the
    // highlighted key differs from before.
    if (const std::optional<size_t> row = selectedRow(); row && hasFocus() && m_content.highlighted != selectedBefore) {
        // The keyboard moved the selection: keep it in view, and tell screen readers.
        for (QWidget* up = parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                const QRectF r = rowRect(*row);
                const QPoint centre = mapTo(scroll->widget(), r.center().toPoint());
                // The point is the row centre in the scrolled widget's coordinates, and the
                // vertical margin is one row height, enough to bring the whole row into view.
                scroll->ensureVisible(centre.x(), centre.y(), 0, int(r.height()));
                break;
            }
        // The id matches the one accessibleItems gives this row: the hash of its segment key.
        AccessibleItems::selectionMoved(*this, std::hash<SegmentKey>{}(m_content.rows[*row].segment.key));
    }
}

std::optional<size_t> LegendList::selectedRow() const {
    // The selection is the report's listHover, so pointer hover and keyboard moves show up as the
    // same row.
    const std::optional<SegmentKey> selected = m_report.listHover();
    if (!selected) return std::nullopt;
    for (size_t i = 0; i < m_content.rows.size(); ++i)
        if (m_content.rows[i].segment.key == *selected) return i;
    return std::nullopt;
}

QString LegendList::infoTitle(size_t index) const {
    return index == 0 ? tr("Available", "Legend row: free space of the disk")
                      : tr("Available (incl. purgeable)", "Legend row: free space counting purgeable space");
}

uint64_t LegendList::infoBytes(size_t index) const {
    // Index 0 is the plain available figure and 1 the figure including purgeable space; a missing
    // value reads as 0.
    return index == 0 ? m_content.available.value_or(0) : m_content.availableIncludingPurgeable.value_or(0);
}

std::vector<AccessibleItemSource::Item> LegendList::accessibleItems() const {
    std::vector<Item> items;
    for (size_t i = 0; i < m_content.rows.size(); ++i) {
        const LegendContent::Row& row = m_content.rows[i];
        items.push_back({std::hash<SegmentKey>{}(row.segment.key), m_report.segmentReading(row.segment, row.fraction),
                         rowRect(i).toAlignedRect(), row.highlighted});
    }
    for (int k = 0; k < infoRowCount(); ++k) {
        const size_t index = size_t(k);
        // Info rows take the ids ~0 and ~1, the complements of their index, and are never reported
        // as selected.
        items.push_back({~uint64_t(index), ReportModel::sizeReading(infoTitle(index), infoBytes(index)),
                         rowRect(m_content.rows.size() + index).toAlignedRect(), false});
    }
    return items;
}

void LegendList::keyPressEvent(QKeyEvent* event) {
    // Only keys without modifiers (the keypad flag aside) are handled here, so combinations with
    // Ctrl, Shift and the like go on to the page.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        // stepOfKey yields a step only for the legend's navigation keys; any other key falls
        // through.
        if (const auto step = ReportKeys::stepOfKey(ReportKeys::Area::legend, event->key())) {
            m_report.moveSelection(ReportKeys::Area::legend, *step);
            return event->accept();
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_report.openSelection(ReportKeys::Area::legend);
            return event->accept();
        }
    }
    // Space (the preview) and the rest go to the page.
    event->ignore();
}

void LegendList::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keyboard comes to the legend: a selection in the chart gives way, so the rows are the focus's.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_report.keyboardEntered(ReportKeys::Area::legend);
}

int LegendList::infoRowCount() const {
    // Without an available figure there are no info rows, even when the purgeable figure is set.
    if (!m_content.available) return 0;
    return m_content.availableIncludingPurgeable ? 2 : 1;
}

int LegendList::contentHeight() const {
    // Example: 5 rows and 2 info rows give 10 + 12 + 5·28 + 21 + 2·28 = 239.
    double h = kPadTop + kPadBottom + double(m_content.rows.size()) * rowHeight;
    if (m_content.available) h += kSeparatorBlock + double(infoRowCount()) * rowHeight;
    return int(h);
}

QSize LegendList::sizeHint() const {
    return {240, contentHeight()};
}

QRectF LegendList::rowRect(size_t index) const {
    const double w = std::max(0.0, width() - 2 * kPadH);
    // Info rows (index ≥ rows.size()) start below all segment rows plus the separator block; with
    // 3 rows, index 4 starts at 10 + 3·28 + 21 + 28 = 143.
    double top = kPadTop + double(std::min(index, m_content.rows.size())) * rowHeight;
    if (index >= m_content.rows.size())
        top += kSeparatorBlock + double(index - m_content.rows.size()) * rowHeight;
    return {kPadH, top, w, double(rowHeight)};
}

std::optional<size_t> LegendList::rowAt(QPointF at) const {
    // The horizontal span is symmetric, so this test needs no mirroring.
    if (at.x() < kPadH || at.x() >= width() - kPadH || at.y() < kPadTop) return std::nullopt;
    const auto index = size_t((at.y() - kPadTop) / rowHeight);
    // Points below the segment rows (separator and info rows) are not hit targets.
    if (index >= m_content.rows.size()) return std::nullopt;
    return index;
}

double LegendList::baselineIn(const QRectF& row) {
    const QFontMetricsF m(AppFont::font(14));
    // Centres the 14-px line box in the row and puts the baseline at its ascent.
    return row.top() + (row.height() - m.height()) / 2 + m.ascent();
}

double LegendList::titleRight(size_t index) const {
    const QRectF row = rowRect(index);
    // The percentage sits at the trailing end of its column: a title may use the column's empty leading
    // part, up to the spacer before the figure as drawn, and the columns still line up.
    const double percentRight = row.right() - kRowPad - m_sizeColumn - kPercentGap;
    const double percentWidth =
        TabularText::width(DisplayText::percentText(m_content.rows[index].fraction), percentFont());
    // The title stops at the percentage text as drawn, not at the 46-px column's left edge, so a
    // short percentage leaves the title more room.
    double right = percentRight - percentWidth - kSpacer;
    // A restricted row's lock follows the title, so its gap and size are taken from the title's
    // room.
    if (m_content.rows[index].restricted) right -= kLockGap + kLockSize;
    return right;
}

QString LegendList::shownTitle(size_t index) const {
    if (index >= m_content.rows.size()) return {};
    const double titleLeft = rowRect(index).left() + kRowPad + kDotFrame + kDotGap;
    const LegendContent::Row& row = m_content.rows[index];
    return ElideText::middle(row.title, titleFont(row.highlighted),
                             std::max(0.0, titleRight(index) - titleLeft));
}

QRectF LegendList::lockRect(size_t index) const {
    if (index >= m_content.rows.size() || !m_content.rows[index].restricted) return {};
    const LegendContent::Row& row = m_content.rows[index];
    const QRectF r = rowRect(index);
    const double titleLeft = r.left() + kRowPad + kDotFrame + kDotGap;
    const QFont font = titleFont(row.highlighted);
    const double natural = QFontMetricsF(font).horizontalAdvance(row.title);
    // The lock follows the title's natural end, or the elision limit when the title is cut, so it
    // stays right after the text in both cases.
    const double titleEnd = std::min(titleLeft + natural, titleRight(index));
    const double centre = markCentre(baselineIn(r));
    // Only x is mirrored; vertically the lock is centred on the same line as the dot.
    return {mirroredX(titleEnd + kLockGap, kLockSize), centre - kLockSize / 2, kLockSize, kLockSize};
}

double LegendList::mirroredX(double x, double w) const {
    // Example: in a 300-px list, an element at x 20 that is 10 wide starts at 270 right to left.
    return layoutDirection() == Qt::RightToLeft ? width() - x - w : x;
}

void LegendList::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont percentFont = hv::percentFont();
    // Laid out left to right, then mirrored element by element right to left; sizes read left to right in
    // both, and trailing-aligned columns align to the left there.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const auto dotAt = [&](double x, double baseline) {
        return QPointF(mirroredX(x, 0), markCentre(baseline));
    };
    const auto drawTitle = [&](double x, double baseline, const QString& text, const QFont& font) {
        // The text is mirrored by its own advance, so right to left its right edge lands where the
        // left-to-right text's left edge would mirror to.
        painter.drawText(QPointF(mirroredX(x, QFontMetricsF(font).horizontalAdvance(text)), baseline), text);
    };

    for (size_t i = 0; i < m_content.rows.size(); ++i) {
        const LegendContent::Row& row = m_content.rows[i];
        const QRectF r = rowRect(i);
        if (row.highlighted) {
            QPainterPath shape;
            shape.addRoundedRect(r, 8, 8);
            painter.fillPath(shape, Theme::rowHover.color(dark));
            QPainterPath outline;
            // Inset by half a pixel with the radius reduced to match, so the 1-px stroke falls on
            // whole pixels just inside the fill's edge.
            outline.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
            painter.strokePath(outline, QPen(Theme::hairline.color(dark), 1));
        }
        const double baseline = baselineIn(r);
        const double left = r.left() + kRowPad;
        const double right = r.right() - kRowPad;

        painter.setPen(Qt::NoPen);
        painter.setBrush(swatchColor(row.segment).color(dark));
        // A dot of radius 4 centred in the 16-px frame at the start of the row.
        painter.drawEllipse(dotAt(left + kDotFrame / 2, baseline), 4, 4);

        const QFont font = titleFont(row.highlighted);
        const double titleLeft = left + kDotFrame + kDotGap;
        const QString title = shownTitle(i);
        painter.setFont(font);
        painter.setPen(titleColor(row.segment.kind).color(dark));
        drawTitle(titleLeft, baseline, title, font);

        if (row.restricted)
            Glyphs::paint(painter, Glyph::Lock, lockRect(i), Theme::tertiaryText.color(dark), 2);

        const double percentRight = right - m_sizeColumn - kPercentGap;
        painter.setPen(Theme::secondaryText.color(dark));
        const QFontMetricsF pm(percentFont);
        // The percentage is right-aligned in its 46-px column left to right and left-aligned right
        // to left, so it sits next to the size column in both directions.
        TabularText::draw(painter,
                          QRectF(mirroredX(percentRight - kPercentWidth, kPercentWidth),
                                 baseline - pm.ascent(), kPercentWidth, pm.height()),
                          (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                          DisplayText::percentText(row.fraction), percentFont);

        const SizeText size = SizeText::of(row.segment.size, sizePixels);
        // The x passed is the size's right edge: right to left the size starts at width() − right
        // and ends size.width() further on, so the figure still reads left to right.
        size.draw(painter, rtl ? width() - right + size.width() : right, baseline,
                  Theme::primaryText.color(dark));
    }

    if (FocusRing::isShown(*this)) {
        // Round the selected row, as large as its hover fill; round the rows while none is selected.
        const std::optional<size_t> row = selectedRow();
        // With no selected row, the ring wraps the whole list, inset by half the top and bottom
        // padding.
        const QRectF area = row ? rowRect(*row)
                                : QRectF(kPadH, kPadTop / 2, std::max(0.0, width() - 2 * kPadH),
                                         std::max(0.0, height() - (kPadTop + kPadBottom) / 2));
        FocusRing::paint(painter, area, 8, dark);
    }

    if (!m_content.available) return;
    const size_t first = m_content.rows.size();
    // The line sits 10 px into the 21-px block above the first info row.
    const double lineY = rowRect(first).top() - kSeparatorBlock + 10;
    painter.fillRect(QRectF(kPadH + 10, lineY, std::max(0.0, width() - 2 * (kPadH + 10)), 1),
                     Theme::separator.color(dark));
    struct Info {
        bool dashed;
        QString title;
        uint64_t size;
    };
    std::vector<Info> infos;
    for (int k = 0; k < infoRowCount(); ++k)
        infos.push_back({k > 0, infoTitle(size_t(k)), infoBytes(size_t(k))});
    const QFont font = AppFont::font(14);
    for (size_t k = 0; k < infos.size(); ++k) {
        const QRectF r = rowRect(first + k);
        const double baseline = baselineIn(r);
        const double left = r.left() + kRowPad;
        QPen ring(Theme::secondaryText.color(dark), 1.5);
        if (infos[k].dashed) {
            // A dash pattern is in pen widths, so 2/1.5 gives 2-px dashes and gaps at a 1.5-px
            // pen; flat caps keep the dashes from growing past that.
            ring.setDashPattern({2 / 1.5, 2 / 1.5});
            ring.setCapStyle(Qt::FlatCap);
        }
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dotAt(left + kDotFrame / 2, baseline), 3.75, 3.75);
        SrgbColor titleColour = Theme::primaryText.resolved(dark);
        // Info titles use the primary text colour at 82 % of its alpha, a little fainter than
        // segment titles.
        titleColour.alpha *= 0.82;
        painter.setFont(font);
        painter.setPen(titleColour.toQColor());
        const SizeText size = SizeText::of(infos[k].size, sizePixels);
        const double titleLeft = left + kDotFrame + kDotGap;
        // Info rows have no percentage, so the title is elided at its end into the room left of
        // the size and an 8-px gap.
        const double room = std::max(0.0, r.right() - kRowPad - size.width() - kInfoGap - titleLeft);
        drawTitle(titleLeft, baseline, QFontMetricsF(font).elidedText(infos[k].title, Qt::ElideRight, room),
                  font);
        const double sizeRight = r.right() - kRowPad;
        size.draw(painter, rtl ? width() - sizeRight + size.width() : sizeRight, baseline,
                  Theme::primaryText.color(dark));
    }
}

void LegendList::hoverAt(std::optional<QPointF> at) {
    std::optional<SegmentKey> key;
    if (at)
        if (const std::optional<size_t> index = rowAt(*at)) key = m_content.rows[*index].segment.key;
    // Nothing is written while the pointer stays on the same row or off all rows, so moves within
    // a row leave the report alone.
    if (key == m_pointerKey) return;
    const std::optional<SegmentKey> left = m_pointerKey;
    m_pointerKey = key;
    // The row just left is released first (afterLeaving gets the report's current hover and that
    // key), and only then is the new key, if any, written.
    if (left) m_report.setListHover(LegendContent::afterLeaving(m_report.listHover(), *left));
    if (key) m_report.setListHover(key);
}

void LegendList::mouseMoveEvent(QMouseEvent* event) {
    hoverAt(event->position());
    if (!(event->buttons() & Qt::LeftButton) || !m_pressKey) return;
    // Below the system drag distance the press stays a possible click.
    if ((event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    const SegmentKey pressed = *m_pressKey;
    // Reset so that one press starts at most one drag and the release that follows is not taken as
    // a click.
    m_pressKey.reset();
    // Only nodes travel; the small-items group and hidden space have nothing to carry.
    if (pressed.variant == SegmentKey::Variant::node && m_actions.dragStarted)
        m_actions.dragStarted(pressed.ref);
}

void LegendList::mousePressEvent(QMouseEvent* event) {
    m_pressKey.reset();
    // Every press clears the previous one; only a left press on a segment row prepares a click or
    // a drag.
    if (event->button() != Qt::LeftButton) return;
    if (const std::optional<size_t> index = rowAt(event->position())) {
        m_pressKey = m_content.rows[*index].segment.key;
        m_pressAt = event->position();
    }
}

void LegendList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressKey) return;
    const SegmentKey pressed = *m_pressKey;
    m_pressKey.reset();
    const std::optional<size_t> index = rowAt(event->position());
    // A click counts only when the release lands on the row whose key was pressed; the key is
    // compared, not the index.
    if (!index || m_content.rows[*index].segment.key != pressed) return;
    click(m_content.rows[*index].segment);
}

void LegendList::click(const SunburstSegment& clicked) {
    // A copy: the report's change rebuilds the content this segment lives in.
    const SunburstSegment segment = clicked;
    m_report.openSegment(segment);
}

void LegendList::leaveEvent(QEvent*) {
    hoverAt(std::nullopt);
}

void LegendList::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key: the selected row's menu, at the row.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const std::optional<size_t> index = keyboard ? selectedRow() : rowAt(event->pos());
    if (!index) return;
    const SegmentKey key = m_content.rows[*index].segment.key;
    // From the menu key the menu opens at the centre of the selected row, mapped to global
    // coordinates.
    const QPoint at = keyboard ? mapToGlobal(rowRect(*index).center().toPoint()) : event->globalPos();
    // Only node rows have a context menu; the small-items group and hidden space get none.
    if (key.variant == SegmentKey::Variant::node && m_actions.contextMenu) m_actions.contextMenu(key.ref, at);
}

bool LegendList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<size_t> index = rowAt(help->pos());
        // The 3-px margin round the lock widens the tooltip target from 10 to 16 px.
        if (index && lockRect(*index).adjusted(-3, -3, 3, 3).contains(help->pos()))
            QToolTip::showText(help->globalPos(), restrictedTip(), this);
        else
            QToolTip::hideText();
        // The tooltip event is consumed in both branches, so the base class shows no tooltip of
        // its own.
        return true;
    }
    return QWidget::event(event);
}

} // namespace hv
