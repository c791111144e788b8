#pragma once

#include <QPainter>
#include <QRectF>

// The 6-px continuous capsule in Theme.track that the usage and scanning bars lie on.
namespace BarTrack {

void paint(QPainter& painter, const QRectF& rect, bool isDark);

} // namespace BarTrack
