#pragma once

#include "look/DynamicColor.h"

#include <optional>

// The raised capsule button: an optional tint (none gives the neutral control fills), its height and the
// space left and right of the label. The common pair is 30 high with 14 padding.
struct PillButtonStyle {
    std::optional<DynamicColor> tint;
    double height = 30;
    double horizontalPadding = 14;

    struct State {
        bool pressed = false;
        bool hovered = false;
        bool enabled = true;
    };

    // The capsule's fill, first matching rule: tint pressed → tint at 80 %; tint hovered and enabled →
    // adjustedColor(tint, 0.05); tint → tint; pressed → controlPressed; hovered and enabled → controlHover;
    // else controlFill. A disabled pill never shows a hover fill.
    [[nodiscard]] DynamicColor fill(State state) const;

    // primaryText without a tint; on a tint, in each appearance, whichever of onAccent and white contrasts
    // more with the tint (a light label on a light red reads at 2.8:1).
    [[nodiscard]] DynamicColor labelColor() const;
    // 1 enabled, 0.4 disabled (only the label fades).
    [[nodiscard]] static double labelOpacity(bool enabled) { return enabled ? 1.0 : 0.4; }
};
