/*
 * Split-button segments take the untinted pill fills, always as enabled.
 */
#include "look/SegmentStyle.h"

#include "look/PillButtonStyle.h"

DynamicColor SegmentStyle::fill(bool pressed, bool hovered) {
    return PillButtonStyle{}.fill({.pressed = pressed, .hovered = hovered, .enabled = true});
}
