/*
 * Builds the pointer picture and the QDrag for dragging a report node. makeSegmentDrag keeps a
 * segment's node only when the segment is a node's and passes it to makeDrag, which checks the
 * node against the tree, attaches the collect payload, then feeds content's title, size and colour
 * into render. render measures the title and the size first so that the capsule is exactly as wide
 * as its parts, then paints into a transparent pixmap that is leadingSpace wider. Nothing is
 * stored between calls; the appearance is read once per drag.
 */
#include "report/ui/DragChip.h"

#include "base/ByteSize.h"
#include "base/SaturatingAdd.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/ElideText.h"
#include "look/TabularText.h"
#include "look/Theme.h"
#include "model/Source.h"
#include "report/DragPayload.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <QDrag>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <cmath>

namespace {
constexpr qreal kPadding = 14;
constexpr qreal kSpacing = 8;
constexpr qreal kDot = 8;
} // namespace

DragChip::Content DragChip::content(const hv::ReportModel& report, hv::NodeRef node) {
    const hv::FileTree& tree = report.tree();
    const bool isRoot = node == tree.root();
    // For the root, the hidden bytes are added with a saturating add, so a sum past the uint64_t
    // range stops at its maximum instead of wrapping to a small size.
    uint64_t size = tree.size(node);
    if (isRoot) {
        const uint64_t hidden = report.hiddenBytes();
        size = hv::saturatingAdd(size, hidden);
    }
    return {isRoot ? report.source()->name() : QString::fromStdString(tree.name(node)),
            QString::fromStdString(hv::ByteSize::string(size)), report.itemColor(node)};
}

QPixmap DragChip::render(const Content& content, qreal dpr, bool dark) {
    const QFont titleFont = AppFont::font(13, QFont::DemiBold);
    const QFont sizeFont = AppFont::font(12);
    // A middle cut keeps both the start and the end of a long name visible within 220 px.
    const QString title = ElideText::middle(content.title, titleFont, maxTitleWidth);
    const qreal titleWidth = std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title));
    const qreal sizeWidth = std::ceil(TabularText::width(content.size, sizeFont));
    // E.g. a 100-px title and a 50-px size: 14 + 8 + 8 + 100 + 8 + 50 + 14 = 202, so the logical
    // picture is 224 × 34.
    const qreal chipWidth = kPadding + kDot + kSpacing + titleWidth + kSpacing + sizeWidth + kPadding;

    const QSize logical(int(std::ceil(leadingSpace + chipWidth)), height);
    // Physical pixels are the logical size times dpr, rounded up: 224 × 34 at dpr 2 gives 448 ×
    // 68.
    QPixmap pixmap(QSize(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr))));
    pixmap.setDevicePixelRatio(dpr);
    // The leading space and the corners outside the capsule must stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF chip(leadingSpace, 0, chipWidth, height);
    const QPainterPath capsule = ContinuousRect::capsule(chip);
    painter.fillPath(capsule, Theme::tooltipBackground.color(dark));
    QColor tint = content.color.color(dark);
    // The tint is laid over the opaque background at low alpha, so the node's colour only shades
    // it.
    tint.setAlphaF(dark ? 0.22f : 0.08f);
    painter.fillPath(capsule, tint);
    painter.setPen(QPen(Theme::hairline.color(dark), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half a pixel so that the 1-px outline falls wholly inside the chip.
    painter.drawPath(ContinuousRect::capsule(chip.adjusted(0.5, 0.5, -0.5, -0.5)));

    qreal x = chip.left() + kPadding;
    painter.setPen(Qt::NoPen);
    painter.setBrush(content.color.color(dark));
    // The dot is centred vertically: (34 − 8) / 2 = 13.
    painter.drawEllipse(QRectF(x, (height - kDot) / 2, kDot, kDot));
    x += kDot + kSpacing;
    painter.setFont(titleFont);
    painter.setPen(Theme::primaryText.color(dark));
    painter.drawText(QRectF(x, 0, titleWidth, height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title);
    x += titleWidth + kSpacing;
    painter.setPen(Theme::secondaryText.color(dark));
    TabularText::draw(painter, QRectF(x, 0, sizeWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                      content.size, sizeFont);
    return pixmap;
}

QPoint DragChip::hotSpot() {
    // x = 0 is the start of the leading space, so the chip begins 22 px to the right of the
    // pointer.
    return {0, height / 2};
}

QDrag* DragChip::makeDrag(QObject* source, const hv::ReportModel& report, std::optional<hv::NodeRef> node,
                          qreal dpr) {
    auto* drag = new QDrag(source);
    // A node counts only if one is given, it is not the none reference and the tree still holds
    // it.
    const bool hasNode = node && !node->isNone() && report.tree().isValid(*node);
    if (!hasNode) {
        // The drag still gets mime data, just empty, and no pixmap or hot spot.
        drag->setMimeData(new QMimeData);
        return drag;
    }
    drag->setMimeData(hv::DragPayload::write(hv::DragPayload::Kind::collect, report, *node).release());
    // The appearance is taken once, as the drag starts.
    drag->setPixmap(render(content(report, *node), dpr, Appearance::currentIsDark()));
    drag->setHotSpot(hotSpot());
    return drag;
}

QDrag* DragChip::makeSegmentDrag(QObject* source, const hv::ReportModel& report,
                                 std::optional<hv::SegmentKey> segment, qreal dpr) {
    std::optional<hv::NodeRef> node;
    // Other segment variants leave `node` empty, which gives the empty drag.
    if (segment && segment->variant == hv::SegmentKey::Variant::node) node = segment->ref;
    return makeDrag(source, report, node, dpr);
}
