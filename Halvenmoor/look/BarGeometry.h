#pragma once

#include <QPolygonF>
#include <optional>
#include <vector>

// The geometry of the usage and scanning bars, as pure functions of their inputs.
namespace BarGeometry {

inline constexpr double kHeight = 6;       // both bars and their track
inline constexpr double kStripePitch = 10; // one stripe every 10 px
inline constexpr double kStripeWidth = 5;
inline constexpr double kStripeSpeed = 16; // px per second

// max(6, W × f) with f limited to 0..1 (negative or NaN: 0). The fill never gets narrower than the bar is
// high, even when that reaches past a track narrower than 6.
[[nodiscard]] double usageFillWidth(double width, double fraction);

// The scanning band's width: W without a progress figure, else W × progress limited to 0.03..1 (NaN: 0.03).
[[nodiscard]] double scanningBandWidth(double width, std::optional<double> progress);

// The stripes' phase at `seconds` on the frame clock: (t × 16) mod 10, in 0..10.
[[nodiscard]] double stripePhase(double seconds);

// The stripes of a band w × h at `phase`: quadrilaterals (x, h), (x + h, 0), (x + h + 5, 0), (x + 5, h) for
// x = -10 - h + phase, stepping by 10 while x < w.
[[nodiscard]] std::vector<QPolygonF> stripes(double w, double h, double phase);

} // namespace BarGeometry
