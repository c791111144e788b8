/*
 * Turns one segment's SegmentGeometry into a Core, which is the wedge shrunk by half the gap and,
 * when it fits, by the corner radius. The core is then turned into either a bounding box or a
 * closed QPainterPath that grows it back by the corner radius plus any extra. bounds and path read
 * only the Core and the centre, so one core serves both the fill and the wider highlight outline.
 */
#include "chart/SegmentOutline.h"

#include "chart/ChartGeometry.h"

#include <cmath>
#include <numbers>

namespace SegmentOutline {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double fullTurn = 2 * pi - 0.000001;

bool finite(const SegmentGeometry& g) {
    return std::isfinite(g.start) && std::isfinite(g.end) && std::isfinite(g.innerRadius) &&
           std::isfinite(g.outerRadius) && std::isfinite(g.opacity) && std::isfinite(g.gap) &&
           std::isfinite(g.cornerRadius);
}

// The core wedge inset by u; none when it is empty.
std::optional<Core> inset(const SegmentGeometry& g, double u, double round) {
    Core c;
    c.outerRadius = g.outerRadius - u;
    c.innerRadius = g.innerRadius + u;
    c.round = round;
    if (!(c.outerRadius > c.innerRadius)) return std::nullopt;
    double wo = 0, wi = 0;
    c.full = g.end - g.start >= fullTurn;
    if (!c.full) {
        // A corner circle of radius u that touches the side edge has its centre u away from that
        // edge; at radius ro that offset spans asin(u / ro) of angle, so u = 5 and ro = 100 give
        // about 0.05 rad.
        wo = std::asin(std::min(u / c.outerRadius, 1.0));
        // Dividing by max(u, ri) makes the ratio 1 whenever the inner radius is below u, so the
        // inner side pulls in by π / 2 at each end.
        wi = std::asin(std::min(u / std::max(u, c.innerRadius), 1.0));
        if (std::isnan(wi)) wi = pi / 2; // u = ri = 0
    }
    if (!(g.end - wo > g.start + wo)) return std::nullopt;
    c.outerStart = g.start + wo;
    c.outerEnd = g.end - wo;
    // When the inner insets overlap, both inner corners meet at the middle angle, and path draws a
    // pointed tip there.
    if (g.start + wi >= g.end - wi) {
        c.innerStart = c.innerEnd = (g.start + g.end) / 2;
    } else {
        c.innerStart = g.start + wi;
        c.innerEnd = g.end - wi;
    }
    return c;
}

double degrees(double radians) {
    return radians * 180 / pi;
}

// Appends an arc of `radius` around `at` from screen angle `from` turning clockwise on screen by `sweep`.
void arc(QPainterPath& p, QPointF at, double radius, double from, double sweep) {
    if (radius <= 0) {
        p.lineTo(at);
        return;
    }
    const QRectF box(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius);
    // Qt's arc angles are in degrees and run counter-clockwise, so both values are negated to turn
    // clockwise on the y-down screen.
    p.arcTo(box, -degrees(from), -degrees(sweep));
}

// The clockwise turn from screen angle a to b, in 0 ... 2π.
double turn(double a, double b) {
    // For example, a = 3π/2 and b = π/2 make fmod give -π, which is lifted to π.
    double t = std::fmod(b - a, 2 * pi);
    if (t < 0) t += 2 * pi;
    // Corners are convex: a turn a hair below a full one is a rounding error of no turn at all.
    return t > 2 * pi - 1e-9 ? 0 : t;
}

double angleOf(QPointF v) {
    return std::atan2(v.y(), v.x());
}

// The outward normal (screen angle) of the edge from a to b on an outline that runs clockwise on screen.
double outwardNormal(QPointF a, QPointF b) {
    const QPointF d = b - a;
    // Rotating the direction (dx, dy) to (dy, -dx) points to the left of travel on a y-down
    // screen, which is outside for a clockwise outline.
    return angleOf(QPointF(d.y(), -d.x()));
}

} // namespace

bool isSkipped(const SegmentGeometry& g) {
    return !finite(g) || g.opacity <= 0.01 || g.end - g.start <= 0.0005 ||
           g.outerRadius - g.innerRadius <= 0.2;
}

std::optional<Core> core(const SegmentGeometry& g) {
    if (isSkipped(g)) return std::nullopt;
    if (g.cornerRadius > 0.3) {
        // With corner 4 and gap 3 the rounded core is inset by 5.5. If that leaves nothing, a
        // sharp core inset by 1.5 is tried instead.
        if (auto rounded = inset(g, g.cornerRadius + g.gap / 2, g.cornerRadius)) return rounded;
    }
    return inset(g, g.gap / 2, 0);
}

QRectF bounds(const Core& c, QPointF center, double extra) {
    using ChartGeometry::screenAngle;
    const double r = c.round + extra;
    const double outer = c.outerRadius + r;
    if (c.full) return {center.x() - outer, center.y() - outer, 2 * outer, 2 * outer};
    // The corners' circles, and the outer circle where it crosses an axis between the corners.
    const QPointF corners[] = {ChartGeometry::pointAt(center, c.outerStart, c.outerRadius),
                               ChartGeometry::pointAt(center, c.outerEnd, c.outerRadius),
                               ChartGeometry::pointAt(center, c.innerStart, c.innerRadius),
                               ChartGeometry::pointAt(center, c.innerEnd, c.innerRadius)};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& p : corners) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    left -= r;
    right += r;
    top -= r;
    bottom += r;
    const double from = screenAngle(c.outerStart), sweep = c.outerEnd - c.outerStart;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double axis = quarter * pi / 2;
        // Only axis directions inside the outer arc's sweep push the box out to the grown outer
        // radius. The sweep in layout angles equals the screen sweep because screenAngle only adds
        // a constant.
        if (turn(from, axis) > sweep) continue;
        const QPointF p(center.x() + std::cos(axis) * outer, center.y() + std::sin(axis) * outer);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPainterPath path(const Core& c, QPointF center, double extra) {
    using ChartGeometry::screenAngle;
    const double r = c.round + extra;
    const double outer = c.outerRadius + r;
    const double inner = std::max(c.innerRadius - r, 0.0);
    QPainterPath p;
    if (c.full) {
        p.addEllipse(center, outer, outer);
        // The inner ellipse cuts a hole because QPainterPath fills with the odd-even rule by
        // default.
        if (inner > 0) p.addEllipse(center, inner, inner);
        return p;
    }
    const auto at = [&](double radius, double layoutAngle) {
        return ChartGeometry::pointAt(center, layoutAngle, radius);
    };
    const QPointF outerS = at(c.outerRadius, c.outerStart), outerE = at(c.outerRadius, c.outerEnd);
    const QPointF innerS = at(c.innerRadius, c.innerStart), innerE = at(c.innerRadius, c.innerEnd);
    const double os = screenAngle(c.outerStart), oe = screenAngle(c.outerEnd);
    const double is = screenAngle(c.innerStart), ie = screenAngle(c.innerEnd);
    const double endNormal = outwardNormal(outerE, innerE);
    const double startNormal = outwardNormal(innerS, outerS);
    const bool pointed = c.innerStart == c.innerEnd;

    // The outline runs clockwise: the outer arc, then a corner around each core corner turning to
    // the next edge's outward normal, then the inner arc backwards, and finally a corner that
    // returns to the outer arc's starting direction.
    p.moveTo(at(outer, c.outerStart));
    arc(p, center, outer, os, oe - os);
    arc(p, outerE, r, oe, turn(oe, endNormal));
    if (pointed) {
        arc(p, innerE, r, endNormal, turn(endNormal, startNormal));
    } else {
        arc(p, innerE, r, endNormal, turn(endNormal, ie + pi));
        // The inner edge runs back anticlockwise.
        const QRectF box(center.x() - inner, center.y() - inner, 2 * inner, 2 * inner);
        if (inner > 0)
            p.arcTo(box, -degrees(ie), degrees(ie - is));
        else
            p.lineTo(center);
        arc(p, innerS, r, is + pi, turn(is + pi, startNormal));
    }
    arc(p, outerS, r, startNormal, turn(startNormal, os));
    p.closeSubpath();
    return p;
}

} // namespace SegmentOutline
