/*
 * Pins every Theme colour, in both appearances, to a table of 8-bit components and opacity
 * percentages, and checks the helpers built on it. The first test maps Theme::all by name and
 * compares each entry with kPalette, both as a resolved SrgbColor and as the QColor painting gets.
 * Further tests check grey text contrast on every surface and the string round trip of
 * AppAppearance. They also check adjustedColor's shift for each appearance, clamping in
 * SrgbColor::toQColor, and the palette ThemePalette::build hands to standard widgets.
 */
#include "look/Theme.h"
#include "look/AppAppearance.h"
#include "look/DynamicColor.h"
#include "look/ThemePalette.h"

#include <QColor>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace {

// The palette as a person reads it: whole components 0..255 and an opacity in percent.
struct Expected {
    // Components run 0..255 and percent runs 0..100.
    int r, g, b, percent;
};
struct Row {
    const char* name;
    Expected dark;
    Expected light;
};
// Colours without a percent are fully opaque.
constexpr Expected rgb(int r, int g, int b, int percent = 100) {
    return {r, g, b, percent};
}
constexpr Expected white(int percent) {
    return {255, 255, 255, percent};
}
constexpr Expected black(int percent) {
    return {0, 0, 0, percent};
}

// One row per Theme colour, dark first, then light. white(15) is 15 % white laid over whatever is
// beneath.
const Row kPalette[] = {
    {"background", rgb(15, 21, 19), rgb(241, 244, 242)},
    {"cardTop", rgb(29, 37, 35), rgb(255, 255, 255)},
    {"cardBottom", rgb(20, 28, 25), rgb(250, 252, 251)},
    {"cardBorderTop", white(15), black(7)},
    {"cardBorderBottom", white(6), black(9)},
    {"controlFill", rgb(53, 61, 58), rgb(255, 255, 255)},
    {"controlHover", rgb(62, 71, 68), rgb(244, 246, 245)},
    {"controlPressed", rgb(44, 52, 49), rgb(233, 237, 235)},
    {"hairline", white(10), black(6)},
    {"segmentDivider", rgb(37, 44, 42), rgb(201, 210, 205)},
    {"rowHover", rgb(49, 58, 55), rgb(230, 236, 233)},
    {"separator", white(8), black(8)},
    {"track", rgb(43, 52, 50), rgb(223, 229, 226)},
    {"toolbarButton", rgb(28, 36, 34), rgb(255, 255, 255)},
    {"tooltipBackground", rgb(19, 26, 23, 94), white(96)},
    {"iconTile", rgb(43, 50, 49), rgb(255, 255, 255)},
    {"switchTrack", rgb(28, 36, 34), rgb(229, 233, 230)},
    {"switchThumb", rgb(62, 71, 68), rgb(255, 255, 255)},
    {"hoverFill", white(5), black(4)},
    {"chartCenter", rgb(24, 30, 28), rgb(235, 237, 235)},
    {"chartHighlight", white(85), rgb(20, 27, 24, 75)},
    {"neutralTile", rgb(62, 71, 68), rgb(124, 134, 130)},
    {"shadow", black(35), black(13)},
    {"strongShadow", black(45), black(22)},
    {"primaryText", rgb(242, 244, 243), rgb(20, 27, 24)},
    {"secondaryText", rgb(155, 163, 159), rgb(91, 101, 97)},
    {"tertiaryText", rgb(143, 152, 148), rgb(102, 112, 108)},
    {"hiddenSpace", rgb(213, 140, 235), rgb(154, 61, 184)},
    {"accent", rgb(30, 214, 96), rgb(31, 210, 96)},
    {"accentText", rgb(59, 224, 122), rgb(11, 130, 56)},
    {"onAccent", rgb(8, 23, 13), rgb(8, 23, 13)},
    {"warning", rgb(255, 137, 61), rgb(245, 130, 47)},
    {"warningText", rgb(255, 137, 61), rgb(178, 82, 10)},
    {"danger", rgb(255, 91, 79), rgb(208, 46, 36)},
};

// EXPECT_DOUBLE_EQ allows only a few ULPs, so Theme must hold n / 255 and percent / 100, not
// rounded decimals.
void expectColour(const SrgbColor& actual, const Expected& e, const std::string& what) {
    EXPECT_DOUBLE_EQ(actual.red, e.r / 255.0) << what;
    EXPECT_DOUBLE_EQ(actual.green, e.g / 255.0) << what;
    EXPECT_DOUBLE_EQ(actual.blue, e.b / 255.0) << what;
    EXPECT_DOUBLE_EQ(actual.alpha, e.percent / 100.0) << what;
}

} // namespace

TEST(Theme, EveryColourInBothAppearances) {
    std::map<std::string, DynamicColor> byName;
    for (const Theme::Named& named : Theme::all)
        byName.emplace(std::string(named.name), named.color);
    // Every row's name is also looked up below, so an equal size means the map's names are exactly
    // the table's.
    ASSERT_EQ(byName.size(), std::size(kPalette)) << "names must be distinct and complete";
    for (const Row& row : kPalette) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(byName.count(row.name));
        const DynamicColor colour = byName.at(row.name);
        expectColour(colour.resolved(true), row.dark, std::string(row.name) + " dark");
        expectColour(colour.resolved(false), row.light, std::string(row.name) + " light");
        // What QPainter gets is the same colour, to the nearest 8-bit step.
        const QColor painted = colour.color(true);
        EXPECT_EQ(painted.red(), row.dark.r);
        EXPECT_EQ(painted.green(), row.dark.g);
        EXPECT_EQ(painted.blue(), row.dark.b);
        EXPECT_NEAR(painted.alphaF(), row.dark.percent / 100.0, 0.5 / 255);
    }
    // The palette's named constants are the ones the table lists (spot checks of the accessors views use).
    EXPECT_EQ(Theme::accent, byName.at("accent"));
    // onAccent is identical in both appearances.
    EXPECT_EQ(Theme::onAccent.dark, Theme::onAccent.light);
}

// Small grey text (captions, the saved scan's age, the old-scan note, the share panel's footnote) reads at
// 4.5:1 wherever it is drawn: on the page, on either end of a card's gradient, and on a card under the hover
// fill, in both appearances.
TEST(Theme, GreyTextReadsOnEverySurfaceItIsDrawnOn) {
    // Composites the translucent hover fill over the card at the fill's alpha. In dark, 5 % white
    // over cardTop red 29 gives about 29 + 0.05 × (255 - 29) ≈ 40.3.
    const auto hovered = [](const DynamicColor& card, bool dark) {
        const SrgbColor fill = Theme::hoverFill.resolved(dark);
        return card.resolved(dark).mixed({fill.red, fill.green, fill.blue, 1}, fill.alpha);
    };
    for (const auto& [name, text] :
         {std::pair{"secondaryText", Theme::secondaryText}, std::pair{"tertiaryText", Theme::tertiaryText}})
        for (const bool dark : {true, false}) {
            const std::pair<const char*, SrgbColor> surfaces[] = {
                {"page", Theme::background.resolved(dark)},
                {"card top", Theme::cardTop.resolved(dark)},
                {"card bottom", Theme::cardBottom.resolved(dark)},
                {"hovered card top", hovered(Theme::cardTop, dark)},
                {"hovered card bottom", hovered(Theme::cardBottom, dark)},
            };
            for (const auto& [surface, colour] : surfaces)
                EXPECT_GE(contrastRatio(text.resolved(dark), colour), 4.5)
                    << name << " on the " << surface << (dark ? " in dark" : " in light");
        }
}

TEST(AppAppearance, RawValuesRoundTripAndNothingElseMakesACase) {
    // The order of allAppAppearances is pinned as well as its size.
    ASSERT_EQ(allAppAppearances.size(), 3u);
    EXPECT_EQ(allAppAppearances[0], AppAppearance::Dark);
    EXPECT_EQ(allAppAppearances[1], AppAppearance::Light);
    EXPECT_EQ(allAppAppearances[2], AppAppearance::System);
    for (AppAppearance a : allAppAppearances)
        EXPECT_EQ(appAppearanceFromRaw(rawValue(a)), a);
    EXPECT_EQ(rawValue(AppAppearance::System), QStringLiteral("system"));
    // Parsing is exact: a different case, surrounding spaces, an empty string or an unknown word
    // each give no value.
    for (const char* other : {"Dark", "", "LIGHT", "system ", " dark", "auto"})
        EXPECT_FALSE(appAppearanceFromRaw(QString::fromLatin1(other)).has_value()) << other;
}

TEST(AdjustedColor, ShiftsByAppearanceAndKeepsOpacity) {
    struct Case {
        const char* what;
        SrgbColor actual;
        double r, g, b, a;
    };
    // Dark lightens and light darkens: cardTop dark red 29/255 = 0.1137 becomes 0.1437, and light
    // white becomes 0.97. cardBottom light red 250/255 = 0.9804 becomes 0.9554. 15 % white in dark
    // reaches 1.03 unclamped and keeps its 0.15 opacity.
    const Case cases[] = {
        {"cardTop +0.03 dark", adjustedColor(Theme::cardTop, 0.03).dark, 0.1437, 0.1751, 0.1673, 1},
        {"cardTop +0.03 light", adjustedColor(Theme::cardTop, 0.03).light, 0.97, 0.97, 0.97, 1},
        {"cardBottom +0.025 dark", adjustedColor(Theme::cardBottom, 0.025).dark, 0.1034, 0.1348, 0.1230, 1},
        {"cardBottom +0.025 light", adjustedColor(Theme::cardBottom, 0.025).light, 0.9554, 0.9632, 0.9593, 1},
        {"white +0.03 light", adjustedForAppearance(false, SrgbColor::white(1), 0.03), 0.97, 0.97, 0.97, 1},
        {"white 15% +0.03 dark", adjustedForAppearance(true, SrgbColor::white(0.15), 0.03), 1.03, 1.03, 1.03,
         0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.actual.red, c.r, 1e-4);
        EXPECT_NEAR(c.actual.green, c.g, 1e-4);
        EXPECT_NEAR(c.actual.blue, c.b, 1e-4);
        EXPECT_NEAR(c.actual.alpha, c.a, 1e-4);
    }
}

TEST(SrgbColor, PaintingClampsOutOfRangeAndNaNComponents) {
    // Arithmetic keeps 1.03; painting must still get a valid, clamped colour.
    const QColor over = adjustedForAppearance(true, SrgbColor::white(0.15), 0.03).toQColor();
    EXPECT_TRUE(over.isValid());
    EXPECT_EQ(over.spec(), QColor::Rgb);
    EXPECT_EQ(over.red(), 255);
    EXPECT_NEAR(over.alphaF(), 0.15, 0.5 / 255);
    // Black darkened by 0.05 in light would fall below 0 and is clamped to 0 at full opacity.
    const QColor under = adjustedForAppearance(false, SrgbColor::black(1), 0.05).toQColor();
    EXPECT_EQ(under.red(), 0);
    EXPECT_EQ(under.alpha(), 255);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN components come out as 0 and a NaN alpha as fully transparent, while 0.5 × 255 = 127.5
    // rounds to 128.
    const QColor broken = SrgbColor{nan, 0.5, nan, nan}.toQColor();
    EXPECT_TRUE(broken.isValid());
    EXPECT_EQ(broken.red(), 0);
    EXPECT_EQ(broken.green(), 128);
    EXPECT_EQ(broken.alpha(), 0);
}

TEST(ThemePalette, StandardWidgetsTakeThePaletteOfEachAppearance) {
    for (const bool dark : {true, false}) {
        const QPalette p = ThemePalette::build(dark);
        EXPECT_EQ(p.color(QPalette::Window), Theme::background.color(dark));
        EXPECT_EQ(p.color(QPalette::WindowText), Theme::primaryText.color(dark));
        EXPECT_EQ(p.color(QPalette::Highlight), Theme::accent.color(dark));
        EXPECT_EQ(p.color(QPalette::HighlightedText), Theme::onAccent.color(dark));
        // Widgets expect opaque palette colours even where the Theme's are translucent.
        EXPECT_EQ(p.color(QPalette::ToolTipBase).alpha(), 255);
        // The window colour's lightness is below 128 only in dark, so the palette follows the
        // appearance it was built for.
        EXPECT_EQ(p.color(QPalette::Window).lightness() < 128, dark);
    }
}
