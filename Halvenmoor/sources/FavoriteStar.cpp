#include "sources/FavoriteStar.h"

#include "kit/HoverFade.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "sources/RingGeometry.h"

#include <QPainter>

namespace hv {

FavoriteStar::FavoriteStar(bool isOn, QWidget* parent)
    : QAbstractButton(parent), m_on(!isOn), m_hover(new HoverFade(this, 0)) {
    setFixedSize(18, 18);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setOn(isOn);
}

void FavoriteStar::setOn(bool isOn) {
    if (isOn == m_on) return;
    m_on = isOn;
    setToolTip(m_on ? tr("Unstar", "Favourite star help tag")
                    : tr("Star to keep this folder in the list", "Favourite star help tag"));
    update();
}

void FavoriteStar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath star = RingGeometry::starPath(QRectF(2, 2, 14, 14));
    const bool dark = Appearance::currentIsDark();
    if (m_on) {
        painter.fillPath(star, starGold());
        painter.strokePath(star, QPen(starGold(), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    } else {
        const QColor c = (m_hover->isHovered() ? Theme::primaryText : Theme::secondaryText).color(dark);
        painter.strokePath(star, QPen(c, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    }
}

} // namespace hv
