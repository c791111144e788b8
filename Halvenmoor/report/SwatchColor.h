#pragma once

#include "layout/SunburstSegment.h"
#include "look/DynamicColor.h"

namespace hv {

/// The legend's colour of a segment, for its bar piece and its row's dot: a folder's chart colour at ring
/// depth 1 whatever its depth, the chart's file and hidden-space colours, and a lighter grey than the chart's
/// for the small-items group (the chart's near-background grey would vanish as a dot).
[[nodiscard]] DynamicColor swatchColor(const SunburstSegment& segment);

} // namespace hv
