/*
 * Builds the app's scroll bars from a Qt style sheet whose thumb colour is the Theme's tertiary
 * text colour in the current appearance. The constructor styles the bar at once and, if an
 * Appearance is installed by then, styles it again on each isDarkChanged. install() puts a
 * vertical and a horizontal bar on a scroll area.
 */
#include "kit/ThinScrollBar.h"

#include "look/Appearance.h"
#include "look/Theme.h"

#include <QAbstractScrollArea>

namespace {

// Writes a colour as a CSS rgba() whose alpha is the colour's own alpha scaled by `alpha`,
// truncated to an integer in 0..255: an opaque thumb at 0.55 gives int(140.25) = 140.
QString rgba(QColor color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(int(alpha * color.alphaF() * 255));
}

} // namespace

// The connection is made only if an Appearance is current at construction; otherwise the bar keeps
// the colours it got here, which are the dark ones, since currentIsDark() is true without an
// instance.
ThinScrollBar::ThinScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    restyle();
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, &ThinScrollBar::restyle);
}

void ThinScrollBar::install(QAbstractScrollArea& area, const QString& name) {
    // Made without a parent; once set on the area, each bar takes the place of the area's previous
    // bar in that direction.
    auto* vertical = new ThinScrollBar(Qt::Vertical);
    auto* horizontal = new ThinScrollBar(Qt::Horizontal);
    for (ThinScrollBar* bar : {vertical, horizontal})
        bar->setAccessibleName(name);
    area.setVerticalScrollBar(vertical);
    area.setHorizontalScrollBar(horizontal);
}

void ThinScrollBar::restyle() {
    // A style sheet rather than painting: the style then lays the thumb out over the whole track, with no
    // room kept for arrow buttons, and mouse handling follows the same geometry.
    const QColor thumb = Theme::tertiaryText.color(Appearance::currentIsDark());
    // The property names switch with the orientation. A vertical bar sets its width to `thickness`
    // and gives the thumb a min-height; a horizontal bar sets its height and a min-width.
    const QString across = orientation() == Qt::Vertical ? QStringLiteral("width") : QStringLiteral("height");
    const QString along =
        orientation() == Qt::Vertical ? QStringLiteral("min-height") : QStringLiteral("min-width");
    const QString kind =
        orientation() == Qt::Vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    // QString::arg fills the lowest remaining markers in order. (kind, across) fills %1 and %2,
    // thickness fills %3, and the last call fills %4 (resting thumb at 0.55), %5 (the along
    // property) and %6 (hover or pressed thumb at 0.85). A vertical bar thus gets "width: 10px"
    // and a thumb of min-height 28px. The add-line and sub-line rules shrink the arrow buttons to
    // zero size.
    setStyleSheet(
        QStringLiteral("QScrollBar:%1 { background: transparent; border: none; margin: 0; %2: %3px; }"
                       "QScrollBar::handle:%1 { background: %4; border-radius: 3px; margin: 2px; %5: 28px; }"
                       "QScrollBar::handle:%1:hover, QScrollBar::handle:%1:pressed { background: %6; }"
                       "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { border: none; background: none; "
                       "width: 0; height: 0; }"
                       "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }")
            .arg(kind, across)
            .arg(thickness)
            .arg(rgba(thumb, 0.55), along, rgba(thumb, 0.85)));
}
