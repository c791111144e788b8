#pragma once

#include "look/DynamicColor.h"

// Which horizontal ends of a segment are rounded like a capsule's. The shape reads them as left (leading) and
// right (trailing); a widget in a right-to-left layout swaps them before drawing.
struct SegmentEdges {
    bool leading = false;
    bool trailing = false;
    // The ends as drawn: swapped in a right-to-left layout.
    [[nodiscard]] constexpr SegmentEdges onScreen(bool rightToLeft) const {
        return rightToLeft ? SegmentEdges{trailing, leading} : *this;
    }
    friend constexpr bool operator==(const SegmentEdges&, const SegmentEdges&) = default;
};

// One half of the split button: a capsule segment with the neutral control fills and no outline of its own.
struct SegmentStyle {
    SegmentEdges edges;

    // controlPressed while pressed, else controlHover while hovered, else controlFill.
    [[nodiscard]] static DynamicColor fill(bool pressed, bool hovered);
};
