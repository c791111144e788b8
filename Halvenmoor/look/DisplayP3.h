#pragma once

#include "look/SrgbColor.h"

// Colours written as Display P3 components (0..1) in sRGB, the space the painter works in. P3 colours outside
// sRGB's gamut come out with components below 0 or above 1; the painting conversion clamps them.
[[nodiscard]] SrgbColor displayP3(double red, double green, double blue, double alpha = 1);
