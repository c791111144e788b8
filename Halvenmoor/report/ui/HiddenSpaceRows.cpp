/*
 * Paints the header, one row per part and a separator, from the bytes and parts that setContent
 * stores. headerHeight, rowRect and sizeHint share one vertical layout: the header, a 12-px gap,
 * rowHeight per row and a 29-px separator block, so the size asked for and the painting agree.
 * setContent asks for a new layout only when the number of parts changes, as the height depends on
 * nothing else; other changes just repaint. Painting places everything left to right and mirrors
 * each element for right-to-left.
 */
#include "report/ui/HiddenSpaceRows.h"

#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/TabularText.h"
#include "look/Theme.h"
#include "report/SizeText.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {

constexpr double kHeaderGap = 12;
constexpr double kSeparatorBlock = 29; // 14, the 1-px line, 14

QFont titleFont() {
    return AppFont::font(20, QFont::Bold);
}

} // namespace

HiddenSpaceRows::HiddenSpaceRows(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
}

void HiddenSpaceRows::setContent(uint64_t hiddenBytes, std::vector<HiddenSpace::Part> parts) {
    // Compared before the move, while both sizes are still known.
    const bool resized = parts.size() != m_parts.size();
    m_hidden = hiddenBytes;
    m_parts = std::move(parts);
    if (resized) updateGeometry();
    update();
}

QString HiddenSpaceRows::countText(const HiddenSpace::Part& part) {
    // Only the snapshots part has a count; other parts get an empty text and paint their size
    // instead.
    if (part.id != u"snapshots") return {};
    // An unset count means the snapshots are still being listed.
    if (!part.count) return tr("…", "Snapshot count while the snapshots are being listed");
    // QLocale groups the digits the user's way, e.g. 12345 as "12,345" in English.
    return tr("%1", "Number of local snapshots").arg(QLocale().toString(qlonglong(*part.count)));
}

double HiddenSpaceRows::headerHeight() {
    return std::ceil(QFontMetricsF(titleFont()).height());
}

QRectF HiddenSpaceRows::rowRect(size_t index) const {
    // Rows start 2 px in and never get a negative width. With a 27-px header, row 0's top is 39
    // and row 2's is 95.
    return {2, headerHeight() + kHeaderGap + double(index) * rowHeight, std::max(0.0, width() - 2.0),
            double(rowHeight)};
}

QSize HiddenSpaceRows::sizeHint() const {
    // E.g. a 27-px header and four parts: 27 + 12 + 112 + 29 = 180 px tall.
    return {260, int(headerHeight() + kHeaderGap + double(m_parts.size()) * rowHeight + kSeparatorBlock)};
}

void HiddenSpaceRows::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // Laid out left to right, then mirrored element by element right to left (sizes still read left to
    // right).
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Mirrors a box of width `wide`: with w 300, x 20 and wide 80 it starts at 200, so it ends 20
    // px from the right.
    const auto X = [&](double x, double wide) { return rtl ? w - x - wide : x; };
    const auto drawText = [&](double x, double baseline, const QString& text, const QFontMetricsF& m) {
        painter.drawText(QPointF(X(x, m.horizontalAdvance(text)), baseline), text);
    };

    // Header: dot, title and the whole size on one baseline; the title gives way first.
    const QFontMetricsF tm(titleFont());
    const double baseline = tm.ascent();
    // The dot stands on the baseline, as a shape without text does in a baseline-aligned line.
    painter.setPen(Qt::NoPen);
    painter.setBrush(HiddenSpace::headerColor().toQColor());
    // A 5-px radius centred 5 above the baseline puts the dot's bottom on it; with width 0 the
    // mirrored centre is w − 5.
    painter.drawEllipse(QPointF(X(5, 0), baseline - 5), 5, 5);
    const SizeText total = SizeText::of(m_hidden, 20, QFont::Bold);
    const double titleLeft = 20;
    // E.g. w 300 and a 90-px total: 300 − 90 − 8 − 20 = 182 px for the title; it is clamped at 0
    // and never goes negative.
    const double titleRoom = std::max(0.0, w - total.width() - 8 - titleLeft);
    painter.setFont(titleFont());
    painter.setPen(Theme::hiddenSpace.color(dark));
    drawText(titleLeft, baseline,
             tm.elidedText(tr("hidden space…", "Used space the scan couldn't attribute to files"),
                           Qt::ElideRight, titleRoom),
             tm);
    // The total is given the x where it ends: the right edge when left to right, its own width (so
    // it starts at 0) when right to left.
    total.draw(painter, rtl ? total.width() : w, baseline, Theme::primaryText.color(dark));

    const QFont rowFont = AppFont::font(14);
    const QFontMetricsF rm(rowFont);
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const HiddenSpace::Part& part = m_parts[i];
        const QRectF r = rowRect(i);
        const double centreY = r.center().y();
        painter.setPen(Qt::NoPen);
        painter.setBrush(HiddenSpace::partColor(part.shade).toQColor());
        painter.drawEllipse(QPointF(X(r.left() + 3.5, 0), centreY), 3.5, 3.5);
        // Centres the font's line height in the 28-px row and puts the baseline at its ascent.
        const double rowBaseline = r.top() + (r.height() - rm.height()) / 2 + rm.ascent();

        double valueWidth = 0;
        // Snapshots show their count, right-aligned in tabular digits, in secondary text.
        if (part.id == u"snapshots") {
            const QString count = countText(part);
            valueWidth = TabularText::width(count, rowFont);
            painter.setPen(Theme::secondaryText.color(dark));
            TabularText::draw(painter,
                              QRectF(X(r.right() - valueWidth, valueWidth), rowBaseline - rm.ascent(),
                                     valueWidth, rm.height()),
                              Qt::AlignRight | Qt::AlignTop, count, rowFont);
        } else {
            const SizeText size = SizeText::of(part.bytes, 14);
            valueWidth = size.width();
            // As in the header, the size is given the x where it ends: the row's right edge, or
            // its mirror.
            size.draw(painter, X(r.right() - valueWidth, valueWidth) + valueWidth, rowBaseline,
                      Theme::primaryText.color(dark));
        }
        SrgbColor titleColour = Theme::hiddenSpace.resolved(dark);
        // Parts dim with their shade: alpha times 0.6 at shade 0, full at shade 1.
        titleColour.alpha *= 0.4 * part.shade + 0.6;
        painter.setFont(rowFont);
        painter.setPen(titleColour.toQColor());
        // The title starts 17 px in: the 7-px dot and a 10-px gap; it is cut to leave 8 px before
        // the value.
        const double left = r.left() + 7 + 10;
        drawText(left, rowBaseline,
                 rm.elidedText(part.title, Qt::ElideRight, std::max(0.0, r.right() - valueWidth - 8 - left)),
                 rm);
    }

    // rowRect(count) is the slot just past the last row; the line sits 14 px into the separator
    // block, matching its 14 + 1 + 14.
    const double lineY = rowRect(m_parts.size()).top() + 14;
    painter.fillRect(QRectF(0, lineY, w, 1), Theme::separator.color(dark));
}

} // namespace hv
