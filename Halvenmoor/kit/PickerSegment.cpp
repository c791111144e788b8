#include "kit/PickerSegment.h"

#include "kit/FocusRing.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr qreal kPadding = 10;

} // namespace

PickerSegment::PickerSegment(const QString& title, SegmentEdges edges, QWidget* parent)
    : QAbstractButton(parent), m_edges(edges) {
    setText(title);
    setCheckable(true);
    // One of a set, for screen readers a radio button (its group keeps the set exclusive).
    setAutoExclusive(true);
    setFont(AppFont::font(13));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on) takeTabStop();
    });
}

void PickerSegment::takeTabStop() {
    // Tab comes to a set of choices on the one chosen, as to radio buttons; the arrows go to the others. Qt
    // does this only once a segment had the focus, so Tab came first to the first segment before.
    QList<QAbstractButton*> set;
    if (group())
        set = group()->buttons();
    else if (parentWidget())
        for (auto* sibling : parentWidget()->findChildren<PickerSegment*>(Qt::FindDirectChildrenOnly))
            set.append(sibling);
    for (QAbstractButton* segment : set)
        if (qobject_cast<PickerSegment*>(segment) && segment->autoExclusive())
            segment->setFocusPolicy(segment == this ? Qt::TabFocus : Qt::NoFocus);
}

QSize PickerSegment::sizeHint() const {
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 2 * kPadding)), height};
}

QColor PickerSegment::currentFill(bool isDark) const {
    if (isChecked()) return Theme::accent.color(isDark);
    return SegmentStyle::fill(isDown(), underMouse()).color(isDark);
}

bool PickerSegment::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QAbstractButton::event(event);
}

void PickerSegment::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picker's ends on screen: swapped in a right-to-left layout.
    const SegmentEdges drawn = m_edges.onScreen(isRightToLeft());
    const qreal left = drawn.leading ? cornerRadius : 0;
    const qreal right = drawn.trailing ? cornerRadius : 0;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ContinuousRect::path(box, CornerRadii{left, right, right, left});
    painter.fillPath(shape, currentFill(dark));
    painter.strokePath(shape, QPen(Theme::hairline.color(dark), 1));
    // A divider on the trailing side, between two segments (the chosen one's fill stands on its own).
    if (!drawn.trailing && !isChecked()) {
        painter.setPen(QPen(Theme::segmentDivider.color(dark), 1));
        painter.drawLine(QPointF(box.right(), box.top() + 4), QPointF(box.right(), box.bottom() - 4));
    }
    QColor label = (isChecked() ? Theme::onAccent : Theme::primaryText).color(dark);
    if (!isEnabled()) label.setAlphaF(0.4f);
    painter.setPen(label);
    painter.setFont(font());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    if (FocusRing::isShown(*this)) {
        // Inside the hairline; on the chosen segment's green in the colour of its label.
        const double inset = 1 + FocusRing::width / 2;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        FocusRing::paint(painter, ContinuousRect::path(ring, CornerRadii{left, right, right, left}),
                         FocusRing::color(dark, isChecked()));
    }
}
