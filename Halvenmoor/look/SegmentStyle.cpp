#include "look/SegmentStyle.h"

#include "look/Theme.h"

DynamicColor SegmentStyle::fill(bool pressed, bool hovered) {
    if (pressed) return Theme::controlPressed;
    if (hovered) return Theme::controlHover;
    return Theme::controlFill;
}
