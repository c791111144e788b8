#include "look/ThemePalette.h"

#include "look/Theme.h"

namespace ThemePalette {

QPalette build(bool isDark) {
    const auto c = [isDark](const DynamicColor& colour) { return colour.color(isDark); };
    // Translucent palette colours are composed over the background: the standard widgets expect opaque ones.
    const auto over = [&](const DynamicColor& colour, const DynamicColor& base) {
        const SrgbColor top = colour.resolved(isDark);
        const SrgbColor under = base.resolved(isDark);
        return under.mixed({top.red, top.green, top.blue, 1}, top.alpha).toQColor();
    };
    QPalette p;
    const QColor window = c(Theme::background);
    const QColor text = c(Theme::primaryText);
    const QColor tertiary = c(Theme::tertiaryText);
    const QColor accent = c(Theme::accent);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    // Check boxes and fields are filled with Base; on the dark background only a control's fill stands out.
    p.setColor(QPalette::Base, c(Theme::controlFill));
    p.setColor(QPalette::AlternateBase, c(Theme::cardTop));
    p.setColor(QPalette::ToolTipBase, over(Theme::tooltipBackground, Theme::background));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, tertiary);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, c(Theme::controlFill));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, c(Theme::danger));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, c(Theme::onAccent));
    p.setColor(QPalette::Link, c(Theme::accentText));
    p.setColor(QPalette::LinkVisited, c(Theme::accentText));
    p.setColor(QPalette::Light, c(Theme::controlHover));
    p.setColor(QPalette::Midlight, c(Theme::controlFill));
    p.setColor(QPalette::Mid, c(Theme::segmentDivider));
    p.setColor(QPalette::Dark, c(Theme::controlPressed));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, isDark ? 160 : 60));
    // Disabled widgets: text drops to tertiary, fills keep their colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, tertiary);
    p.setColor(QPalette::Disabled, QPalette::Highlight, over(Theme::hoverFill, Theme::background));
    // Styles etch disabled text with a copy in Light one pixel down; the app's disabled text is flat.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    p.setColor(QPalette::Inactive, QPalette::Highlight, accent);
    return p;
}

} // namespace ThemePalette
