#pragma once

#include <QBrush>
#include <QColor>

// The scanning band's pattern as a texture brush: one period (10 px) of 5-px stripes leaning forward at 45°
// in `color` over the same colour at 55 %, for a band `height` high at `phase`. Tiles are rendered once per
// device pixel ratio, colour and quarter-device-pixel phase step and cached, so a frame of many bars costs
// one textured fill each instead of a polygon per stripe. The brush's origin is the band's top-left corner
// (0, 0); translate the painter to the band.
namespace StripeTile {

[[nodiscard]] QBrush brush(double phase, double height, const QColor& color, qreal dpr);

} // namespace StripeTile
