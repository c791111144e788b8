#include "look/ContinuousRect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kSmoothing = 0.6; // close to the platform's continuous corners

struct Vec {
    double x, y;
};
QPointF at(QPointF c, Vec u, double a, Vec v, double b) {
    return {c.x() + u.x * a + v.x * b, c.y() + u.y * a + v.y * b};
}

// One corner at `corner`: the path arrives travelling along u and leaves along v. Arrives at corner - p·u
// (already reached by a line) and ends at corner + p·v.
void addCorner(QPainterPath& path, QPointF corner, Vec u, Vec v, double radius, double maxRadius) {
    if (!(radius > 0)) {
        path.lineTo(corner);
        return;
    }
    const double r = std::min(radius, maxRadius);
    double smoothing = kSmoothing;
    double p = (1 + smoothing) * r;
    if (p > maxRadius) {
        smoothing = std::max(0.0, std::min(smoothing, maxRadius / r - 1));
        p = std::min(p, maxRadius);
    }
    const auto rad = [](double deg) { return deg * std::numbers::pi / 180; };
    const double arcMeasure = 90 * (1 - smoothing);
    const double arcSection = std::sin(rad(arcMeasure / 2)) * r * std::numbers::sqrt2;
    const double alpha = (90 - arcMeasure) / 2;
    const double p3p4 = r * std::tan(rad(alpha / 2));
    const double beta = 45 * smoothing;
    const double c = p3p4 * std::cos(rad(beta));
    const double d = c * std::tan(rad(beta));
    const double b = (p - arcSection - c - d) / 3;
    const double a = 2 * b;

    path.lineTo(at(corner, u, -p, v, 0));
    // Transition from the edge into the arc.
    const QPointF s = at(corner, u, -(arcSection + d), v, d);
    path.cubicTo(at(corner, u, -(p - a), v, 0), at(corner, u, -(p - a - b), v, 0), s);
    // The circular middle, as one cubic (exact to well under a device pixel for angles up to 90 degrees).
    const QPointF e = at(corner, u, -d, v, arcSection + d);
    const double theta = rad(arcMeasure);
    const double k = 4.0 / 3.0 * std::tan(theta / 4) * r;
    const double tsLen = std::hypot(c, d);
    const Vec ts = tsLen > 0 ? Vec{(u.x * c + v.x * d) / tsLen, (u.y * c + v.y * d) / tsLen} : Vec{u.x, u.y};
    const Vec te = tsLen > 0 ? Vec{(u.x * d + v.x * c) / tsLen, (u.y * d + v.y * c) / tsLen} : Vec{v.x, v.y};
    path.cubicTo(QPointF(s.x() + ts.x * k, s.y() + ts.y * k), QPointF(e.x() - te.x * k, e.y() - te.y * k), e);
    // Transition from the arc into the next edge.
    path.cubicTo(at(corner, u, 0, v, p - a - b), at(corner, u, 0, v, p - a), at(corner, u, 0, v, p));
}

double valid(qreal r) {
    return std::isnan(r) || r < 0 ? 0 : r;
}

} // namespace

namespace ContinuousRect {

QPainterPath path(const QRectF& rect, const CornerRadii& radii) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const double maxRadius = std::min(rect.width(), rect.height()) / 2;
    const CornerRadii r{valid(radii.topLeft), valid(radii.topRight), valid(radii.bottomRight),
                        valid(radii.bottomLeft)};
    // Start on the top edge where the top-left corner ends; the closing corner draws back to it.
    const auto reach = [maxRadius](double radius) {
        if (!(radius > 0)) return 0.0;
        const double rr = std::min(radius, maxRadius);
        return std::min((1 + kSmoothing) * rr, maxRadius);
    };
    path.moveTo(rect.left() + reach(r.topLeft), rect.top());
    addCorner(path, rect.topRight(), {1, 0}, {0, 1}, r.topRight, maxRadius);
    addCorner(path, rect.bottomRight(), {0, 1}, {-1, 0}, r.bottomRight, maxRadius);
    addCorner(path, rect.bottomLeft(), {-1, 0}, {0, -1}, r.bottomLeft, maxRadius);
    addCorner(path, rect.topLeft(), {0, -1}, {1, 0}, r.topLeft, maxRadius);
    path.closeSubpath();
    return path;
}

QPainterPath path(const QRectF& rect, qreal radius) {
    return path(rect, CornerRadii{radius, radius, radius, radius});
}

QPainterPath capsule(const QRectF& rect) {
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    return path(rect, r);
}

} // namespace ContinuousRect
