#pragma once

#include <QPainterPath>
#include <QRectF>

// The app's logo, a sprout: a stem bowing left and two leaves, as three closed sub-paths scaled separately in
// x and y into the rectangle (another aspect ratio stretches it). The caller fills it (non-zero winding).
struct SproutShape {
    [[nodiscard]] static QPainterPath path(const QRectF& rect);
};
