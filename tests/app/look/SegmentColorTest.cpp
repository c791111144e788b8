/*
 * Tests how SegmentColor maps a folder depth and hue to colours for the dark and light
 * appearances. It also tests the Display P3 conversion and the contrast of the file grey on themed
 * surfaces. hueTone takes a hue in degrees and gives a saturation and lightness. segmentRGB and
 * segmentColor take the hue as a fraction of a turn; out-of-range values must wrap, and non-finite
 * ones must fall back to hue 0.
 */
#include "look/SegmentColor.h"
#include "look/DisplayP3.h"
#include "look/SrgbColor.h"
#include "look/Theme.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using SegmentColor::Rgb;

// Compares all three channels against one tolerance, labelling each failure with what.
void expectNear(const Rgb& actual, const Rgb& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << what;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << what;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << what;
}

TEST(SegmentColorTest, HueToneInterpolatesAndWrapsBelowTheFirstStop) {
    struct Case {
        double degrees;
        double saturation;
        double lightness;
    };
    // 0 and 360 degrees must give the same tone. 400 degrees is expected to give the tone listed
    // for 15, and 165 checks a tone further round the circle.
    const Case cases[] = {
        {0, 0.785, 0.67}, {360, 0.785, 0.67}, {15, 0.79, 0.72}, {400, 0.79, 0.72}, {165, 0.94, 0.80}};
    for (const Case& c : cases) {
        const SegmentColor::Tone tone = SegmentColor::hueTone(c.degrees);
        EXPECT_NEAR(tone.saturation, c.saturation, 1e-9) << c.degrees;
        EXPECT_NEAR(tone.lightness, c.lightness, 1e-9) << c.degrees;
    }
}

TEST(SegmentColorTest, FolderColoursForBothAppearances) {
    // Depth 2 at hue 0.5 is pinned in both appearances, and depth 1 at hue 0 is pinned to 236, 97,
    // 97 over 255. The tolerances of 0.002 and 0.003 allow for the rounding of these listed
    // values.
    expectNear(SegmentColor::segmentRGB(2, false, 0.5), {0.612, 0.988, 0.898}, 0.002, "depth 2 dark");
    expectNear(SegmentColor::segmentRGB(2, true, 0.5), {0.155, 0.805, 0.649}, 0.002, "depth 2 light");
    expectNear(SegmentColor::segmentRGB(1, false, 0.0), {236 / 255.0, 97 / 255.0, 97 / 255.0}, 0.003,
               "depth 1 hue 0");
}

TEST(SegmentColorTest, AnyHueWrapsOrClampsAndNeverGivesNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double hue;
        double sameAs;
    };
    // Hues are fractions of a turn: -0.25 wraps to 0.75, 7.25 to 0.25, and 1.0 and -3.0 to 0. NaN,
    // both infinities and 1e300 are each expected to give the colour of hue 0.
    const Case cases[] = {{-0.25, 0.75}, {1.0, 0.0}, {7.25, 0.25}, {-3.0, 0.0},
                          {nan, 0.0},    {inf, 0.0}, {-inf, 0.0},  {1e300, 0.0}};
    for (const Case& c : cases) {
        for (const bool light : {false, true}) {
            const Rgb rgb = SegmentColor::segmentRGB(3, light, c.hue);
            EXPECT_FALSE(std::isnan(rgb.red) || std::isnan(rgb.green) || std::isnan(rgb.blue)) << c.hue;
            expectNear(rgb, SegmentColor::segmentRGB(3, light, c.sameAs), 1e-9, "wrapped hue");
        }
        // segmentColor carries both appearances, and one channel of each is spot-checked for NaN.
        const DynamicColor color = SegmentColor::segmentColor(3, c.hue);
        EXPECT_FALSE(std::isnan(color.dark.red) || std::isnan(color.light.blue)) << c.hue;
    }
}

TEST(SegmentColorTest, DisplayP3WhiteAndGreyStayPutAndSaturatedGreenLeavesSrgb) {
    // White must stay white within 1e-6 and mid grey within 1e-4 after conversion.
    const SrgbColor white = displayP3(1, 1, 1);
    EXPECT_NEAR(white.red, 1, 1e-6);
    EXPECT_NEAR(white.green, 1, 1e-6);
    EXPECT_NEAR(white.blue, 1, 1e-6);
    const SrgbColor grey = displayP3(0.5, 0.5, 0.5);
    EXPECT_NEAR(grey.red, 0.5, 1e-4);
    EXPECT_NEAR(grey.blue, 0.5, 1e-4);
    // Pure P3 green maps to an sRGB red below 0 and a green above 1, so the conversion leaves
    // out-of-gamut values unclamped.
    const SrgbColor green = displayP3(0, 1, 0);
    EXPECT_LT(green.red, 0) << "P3's green lies outside sRGB";
    EXPECT_GT(green.green, 1);
}

// A file's grey segment is a graphic the eye must find: 3:1 from what it is drawn on, in both appearances.
TEST(SegmentColorTest, FileGreyStandsThreeToOneFromThePageAndTheCards) {
    for (const bool dark : {true, false}) {
        // The file grey for the appearance is converted to sRGB and must reach 3:1 against the
        // page and both ends of the card gradient.
        const SrgbColor file = SegmentColor::srgb(dark ? SegmentColor::fileDark : SegmentColor::fileLight);
        const std::pair<const char*, DynamicColor> surfaces[] = {
            {"page", Theme::background}, {"card top", Theme::cardTop}, {"card bottom", Theme::cardBottom}};
        for (const auto& [surface, colour] : surfaces)
            EXPECT_GE(contrastRatio(file, colour.resolved(dark)), 3.0)
                << "on the " << surface << (dark ? " in dark" : " in light");
    }
}

} // namespace
