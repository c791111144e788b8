/*
 * Fills the capsule of `rect` in the track colour; save and restore keep antialiasing from leaking
 * into the caller's painter.
 */
#include "kit/BarTrack.h"

#include "look/ContinuousRect.h"
#include "look/Theme.h"

namespace BarTrack {

void paint(QPainter& painter, const QRectF& rect, bool isDark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousRect::capsule(rect), Theme::track.color(isDark));
    painter.restore();
}

} // namespace BarTrack
