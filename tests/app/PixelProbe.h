#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <string>

// Pixel probes at computed points: colours are compared within a tolerance, and the picture of a failing
// probe is kept as a PNG (its path is part of the failure message) so that a person can look at what was
// drawn.
namespace hvtest {

// The colour `top` composed over the opaque `bottom`, as QPainter draws it.
[[nodiscard]] QColor over(const QColor& top, const QColor& bottom);

// The device pixel under the logical point `at` of an image with a device pixel ratio.
[[nodiscard]] QColor pixelAt(const QImage& image, QPointF at);

// Empty when the colour at `at` is within `tolerance` (per 8-bit channel) of `expected`; otherwise a message
// naming both colours and the PNG written for `name` (in probe-failures/ beside the test program).
[[nodiscard]] std::string probe(const QImage& image, QPointF at, const QColor& expected, const QString& name,
                                int tolerance = 3);

// Keeps `image` as probe-failures/<name>.png beside the test program and returns the path.
QString keepPicture(const QImage& image, const QString& name);

} // namespace hvtest
