#pragma once

#include <QEasingCurve>

// The app's animation curves and the global speed factor.
namespace Motion {

// Multiplies every duration; 0 makes every animation jump to its end at once (tests, the contact sheet).
// Negative or NaN values count as 0.
void setSpeedFactor(double factor);
[[nodiscard]] double speedFactor();

// Cubic Bézier timing curves: ease-out (0, 0, 0.58, 1) and ease-in-out (0.42, 0, 0.58, 1); linear as such.
[[nodiscard]] QEasingCurve easeOut();
[[nodiscard]] QEasingCurve easeInOut();
[[nodiscard]] QEasingCurve linear();

} // namespace Motion
