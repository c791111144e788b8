#pragma once

#include "look/DynamicColor.h"

#include <array>
#include <string_view>

// The app's palette: 34 named colours, each a (dark, light) pair resolved when painted. `onAccent` is one
// colour for both appearances. Every view takes its named colours from here.
struct Theme {
    // window and page backgrounds
    static constexpr DynamicColor background{SrgbColor::rgb(15, 21, 19), SrgbColor::rgb(241, 244, 242)};
    // top of the card gradient
    static constexpr DynamicColor cardTop{SrgbColor::rgb(29, 37, 35), SrgbColor::rgb(255, 255, 255)};
    // bottom of the card gradient; share panel background
    static constexpr DynamicColor cardBottom{SrgbColor::rgb(20, 28, 25), SrgbColor::rgb(250, 252, 251)};
    // top of the card border gradient
    static constexpr DynamicColor cardBorderTop{SrgbColor::white(0.15), SrgbColor::black(0.07)};
    // bottom of the card border gradient
    static constexpr DynamicColor cardBorderBottom{SrgbColor::white(0.06), SrgbColor::black(0.09)};
    // fill of untinted pill and segment buttons
    static constexpr DynamicColor controlFill{SrgbColor::rgb(53, 61, 58), SrgbColor::rgb(255, 255, 255)};
    // that fill under the pointer
    static constexpr DynamicColor controlHover{SrgbColor::rgb(62, 71, 68), SrgbColor::rgb(244, 246, 245)};
    // that fill while pressed
    static constexpr DynamicColor controlPressed{SrgbColor::rgb(44, 52, 49), SrgbColor::rgb(233, 237, 235)};
    // 1-px outlines
    static constexpr DynamicColor hairline{SrgbColor::white(0.10), SrgbColor::black(0.06)};
    // divider between the parts of a split button
    static constexpr DynamicColor segmentDivider{SrgbColor::rgb(37, 44, 42), SrgbColor::rgb(201, 210, 205)};
    // hover background of list rows and share tiles
    static constexpr DynamicColor rowHover{SrgbColor::rgb(49, 58, 55), SrgbColor::rgb(230, 236, 233)};
    // separator lines
    static constexpr DynamicColor separator{SrgbColor::white(0.08), SrgbColor::black(0.08)};
    // tracks behind bars and rings
    static constexpr DynamicColor track{SrgbColor::rgb(43, 52, 50), SrgbColor::rgb(223, 229, 226)};
    // capsule behind the report's back and forward buttons
    static constexpr DynamicColor toolbarButton{SrgbColor::rgb(28, 36, 34), SrgbColor::rgb(255, 255, 255)};
    // chart hover label and drag chip
    static constexpr DynamicColor tooltipBackground{SrgbColor::rgb(19, 26, 23, 0.94), SrgbColor::white(0.96)};
    // tile behind a source's icon
    static constexpr DynamicColor iconTile{SrgbColor::rgb(43, 50, 49), SrgbColor::rgb(255, 255, 255)};
    // track of the sources page's layout switch
    static constexpr DynamicColor switchTrack{SrgbColor::rgb(28, 36, 34), SrgbColor::rgb(229, 233, 230)};
    // selected segment of that switch
    static constexpr DynamicColor switchThumb{SrgbColor::rgb(62, 71, 68), SrgbColor::rgb(255, 255, 255)};
    // faint hover fills
    static constexpr DynamicColor hoverFill{SrgbColor::white(0.05), SrgbColor::black(0.04)};
    // centre disc of the chart
    static constexpr DynamicColor chartCenter{SrgbColor::rgb(24, 30, 28), SrgbColor::rgb(235, 237, 235)};
    // highlight outline of chart segments
    static constexpr DynamicColor chartHighlight{SrgbColor::white(0.85), SrgbColor::rgb(20, 27, 24, 0.75)};
    // tiles of the neutral share targets
    static constexpr DynamicColor neutralTile{SrgbColor::rgb(62, 71, 68), SrgbColor::rgb(124, 134, 130)};
    // standard shadow of cards and buttons
    static constexpr DynamicColor shadow{SrgbColor::black(0.35), SrgbColor::black(0.13)};
    // shadow of the congratulations card
    static constexpr DynamicColor strongShadow{SrgbColor::black(0.45), SrgbColor::black(0.22)};
    // primary text
    static constexpr DynamicColor primaryText{SrgbColor::rgb(242, 244, 243), SrgbColor::rgb(20, 27, 24)};
    // secondary text
    static constexpr DynamicColor secondaryText{SrgbColor::rgb(155, 163, 159), SrgbColor::rgb(91, 101, 97)};
    // tertiary text (lighter in dark, darker in light than the first palette's 108, 117, 114 and 142, 152,
    // 147, which reached only 3.3:1 and 2.7:1 as text: it reads at 4.5:1 on the page, on a card and on a
    // hovered card)
    static constexpr DynamicColor tertiaryText{SrgbColor::rgb(143, 152, 148), SrgbColor::rgb(102, 112, 108)};
    // hidden space in the legend and its panel
    static constexpr DynamicColor hiddenSpace{SrgbColor::rgb(213, 140, 235), SrgbColor::rgb(154, 61, 184)};
    // brand green: logo, accent fills
    static constexpr DynamicColor accent{SrgbColor::rgb(30, 214, 96), SrgbColor::rgb(31, 210, 96)};
    // green text and glyphs
    // (light: darker than the first palette's 14, 143, 62, which reached 4.2:1 on a card)
    static constexpr DynamicColor accentText{SrgbColor::rgb(59, 224, 122), SrgbColor::rgb(11, 130, 56)};
    // text and glyphs on accent fills (one colour)
    static constexpr DynamicColor onAccent{SrgbColor::rgb(8, 23, 13), SrgbColor::rgb(8, 23, 13)};
    // orange: warnings, usage bar's middle level
    static constexpr DynamicColor warning{SrgbColor::rgb(255, 137, 61), SrgbColor::rgb(245, 130, 47)};
    // orange text: notices and failures (light: the orange fill reaches only 2.6:1 on a card, text needs 4.5)
    static constexpr DynamicColor warningText{SrgbColor::rgb(255, 137, 61), SrgbColor::rgb(178, 82, 10)};
    // red: failures, usage bar's highest level (light: darker than the first palette's 226, 59, 46, so that
    // it reads at 4.5:1 as text on a card and under a white label)
    static constexpr DynamicColor danger{SrgbColor::rgb(255, 91, 79), SrgbColor::rgb(208, 46, 36)};

    struct Named {
        std::string_view name;
        DynamicColor color;
    };
    // Every palette colour with its name, in the order above (for tests and the contact sheet).
    static constexpr std::array<Named, 34> all{{
        {"background", background},
        {"cardTop", cardTop},
        {"cardBottom", cardBottom},
        {"cardBorderTop", cardBorderTop},
        {"cardBorderBottom", cardBorderBottom},
        {"controlFill", controlFill},
        {"controlHover", controlHover},
        {"controlPressed", controlPressed},
        {"hairline", hairline},
        {"segmentDivider", segmentDivider},
        {"rowHover", rowHover},
        {"separator", separator},
        {"track", track},
        {"toolbarButton", toolbarButton},
        {"tooltipBackground", tooltipBackground},
        {"iconTile", iconTile},
        {"switchTrack", switchTrack},
        {"switchThumb", switchThumb},
        {"hoverFill", hoverFill},
        {"chartCenter", chartCenter},
        {"chartHighlight", chartHighlight},
        {"neutralTile", neutralTile},
        {"shadow", shadow},
        {"strongShadow", strongShadow},
        {"primaryText", primaryText},
        {"secondaryText", secondaryText},
        {"tertiaryText", tertiaryText},
        {"hiddenSpace", hiddenSpace},
        {"accent", accent},
        {"accentText", accentText},
        {"onAccent", onAccent},
        {"warning", warning},
        {"warningText", warningText},
        {"danger", danger},
    }};
};
