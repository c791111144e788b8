#include "sources/FavoriteStar.h"

#include "kit/FocusRing.h"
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
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // For screen readers a check box, checked while the folder is a favourite. A click does not check it
    // itself (nextCheckState): the model decides, and setOn follows.
    setCheckable(true);
    //: Accessible name of the star beside a folder's name, checked while the folder stays in the list
    setAccessibleName(tr("Favourite"));
    setOn(isOn);
}

void FavoriteStar::nextCheckState() {}

void FavoriteStar::setOn(bool isOn) {
    if (isOn == m_on) return;
    m_on = isOn;
    setChecked(isOn);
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
    FocusRing::paintIfShown(*this, painter, QRectF(rect()), width() / 2.0);
}

} // namespace hv
