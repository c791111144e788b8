/*
 * Chooses a pill button's fill and label colours, each a dark and a light variant, from the
 * optional tint or from the theme's control colours.
 */
#include "look/PillButtonStyle.h"

#include "look/Theme.h"

DynamicColor PillButtonStyle::fill(State state) const {
    if (tint) {
        // Pressed wins over every other state, enabled or not; the tint is scaled to 80 percent
        // opacity in both variants.
        if (state.pressed) return {tint->dark.withOpacityScaled(0.8), tint->light.withOpacityScaled(0.8)};
        if (state.hovered && state.enabled) return adjustedColor(*tint, 0.05);
        return *tint;
    }
    if (state.pressed) return Theme::controlPressed;
    if (state.hovered && state.enabled) return Theme::controlHover;
    return Theme::controlFill;
}

DynamicColor PillButtonStyle::labelColor() const {
    if (!tint) return Theme::primaryText;
    // Uses the accent ink unless white contrasts more with the fill, per appearance; a tie keeps
    // the ink.
    const auto on = [](const SrgbColor& fill, const SrgbColor& ink) {
        const SrgbColor white = SrgbColor::white(1);
        return contrastRatio(ink, fill) >= contrastRatio(white, fill) ? ink : white;
    };
    return {on(tint->dark, Theme::onAccent.dark), on(tint->light, Theme::onAccent.light)};
}
