/*
 * Draws the toolbar capsule with a grid symbol that runs its action on click and slides open on
 * hover. One Tween, m_open, goes from 0 to 1 while the pointer is over the button and back on
 * leave. capsuleWidth, sizeHint, capsuleRect and paintEvent all derive padding, label room, colour
 * and opacity from its current value. Each tween step calls updateGeometry, so the surrounding
 * layout moves with the capsule. The label width comes from the font and is measured again on a
 * font or language change.
 */
#include "report/ui/VolumesButton.h"

#include "kit/FocusRing.h"
#include "kit/PaintedSymbols.h"
#include "kit/ToolbarCapsule.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "report/CapsuleRow.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace hv {

namespace {
constexpr qreal kIconWidth = 16;
constexpr qreal kIconSize = 13;
constexpr qreal kPadding = 9;
constexpr qreal kHoverPadding = 13;
constexpr qreal kLabelGap = 6;
// Length of both the opening and the closing animation, in seconds.
constexpr double kSeconds = 0.22;

QFont labelFont() {
    return AppFont::font(13, QFont::DemiBold);
}

QString labelText() {
    return QCoreApplication::translate("VolumesButton", "Volumes",
                                       "Breadcrumb / page title: the list of disks");
}
} // namespace

VolumesButton::VolumesButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)), m_open(new Tween(0, this)) {
    setAttribute(Qt::WA_Hover);
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(labelFont());
    setAccessibleName(labelText());
    // Measured before the first layout, so the size hint already holds the real label width.
    measure();
    connect(m_open, &Tween::valueChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

VolumesButton::~VolumesButton() = default;

void VolumesButton::measure() {
    const qreal width = std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(labelText()));
    // An unchanged width leaves the geometry alone.
    if (width == m_labelWidth) return;
    m_labelWidth = width;
    updateGeometry();
}

qreal VolumesButton::capsuleWidth() const {
    const qreal t = m_open->value();
    const qreal padding = kPadding + (kHoverPadding - kPadding) * t;
    // At t = 0 this is 2×9 + 16 = 34; fully open with a 60-px label it is 2×13 + 16 + 66 = 108,
    // that is 34 + 60 + 6 + 8.
    return 2 * padding + kIconWidth + (m_labelWidth + kLabelGap) * t;
}

QSize VolumesButton::sizeHint() const {
    return ToolbarCapsule::sizeAround(int(std::ceil(capsuleWidth())));
}

QRectF VolumesButton::capsuleRect() const {
    const QRectF c = ToolbarCapsule::capsuleIn(QRectF(rect()));
    // The capsule never grows past the room ToolbarCapsule gives it in the widget; right to left
    // it keeps to the right end.
    const qreal width = std::min(capsuleWidth(), c.width());
    return {layoutDirection() == Qt::RightToLeft ? c.right() - width : c.left(), c.top(), width, c.height()};
}

void VolumesButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    const QRectF capsule = capsuleRect();
    ToolbarCapsule::paint(painter, capsule, dark);
    FocusRing::paintIfShown(*this, painter, capsule, capsule.height() / 2);

    const qreal t = m_open->value();
    // The colour moves from secondary to primary text as it opens.
    const QColor color =
        Theme::secondaryText.resolved(dark).mixed(Theme::primaryText.resolved(dark), t).toQColor();
    const qreal padding = kPadding + (kHoverPadding - kPadding) * t;
    const qreal opened = (m_labelWidth + kLabelGap) * t;
    // Right to left the label opens on the icon's left.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Offsets of the symbol's slot and of the opening label area within the capsule, in the order
    // the layout direction gives.
    const std::vector<double> lefts = CapsuleRow::lefts({kIconWidth, opened}, 0, padding, layoutDirection());
    // The 13-px symbol is centred in its 16-px slot, 1.5 px from each side.
    const QRectF icon(capsule.left() + lefts[0] + (kIconWidth - kIconSize) / 2,
                      capsule.center().y() - kIconSize / 2, kIconSize, kIconSize);
    PaintedSymbols::paintGrid(painter, icon, color);
    // Fully closed, only the symbol is drawn.
    if (t <= 0) return;
    // The label keeps its full width and is cut by the frame that opens over it, from the icon's side.
    const QRectF frame(capsule.left() + lefts[1], capsule.top(), opened, capsule.height());
    painter.setClipRect(frame);
    painter.setOpacity(t);
    painter.setFont(labelFont());
    painter.setPen(color);
    const qreal textLeft =
        rightToLeft ? frame.right() - kLabelGap - m_labelWidth - 1 : frame.left() + kLabelGap;
    painter.drawText(QRectF(textLeft, frame.top(), m_labelWidth + 1, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, labelText());
}

void VolumesButton::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    updateOpen();
}

void VolumesButton::updateOpen() {
    // Only the pointer opens it: opened by the focus it would push the crumbs aside as Tab passes over it.
    m_open->animateTo(m_hovered ? 1 : 0, Tween::Eased{kSeconds, Motion::easeInOut()});
}

void VolumesButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void VolumesButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void VolumesButton::changeEvent(QEvent* event) {
    // A new font or translation changes the label's width, so it is measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) measure();
    QAbstractButton::changeEvent(event);
}

bool VolumesButton::hitButton(const QPoint& pos) const {
    // Presses count only inside the rounded capsule, so the hit area grows and shrinks with the
    // animation and the widget's corners do not press it.
    return ContinuousRect::capsule(capsuleRect()).contains(pos);
}

} // namespace hv
