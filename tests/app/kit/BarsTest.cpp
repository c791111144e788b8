/*
 * Checks the usage and scanning bars: their computed fill and band widths for normal, out-of-range
 * and NaN inputs, the colours on either side of those widths in both themes and at several pixel
 * ratios, the eased change of a usage fraction over frame ticks, and that the scanning bar takes
 * frame ticks only while it is visible.
 */
#include "KitFixture.h"
#include "PixelProbe.h"

#include "kit/ScanningBar.h"
#include "kit/UsageBar.h"
#include "look/UsageSeverity.h"

#include <limits>

using hvtest::over;
using hvtest::probe;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST_F(KitTest, UsageBarFillWidths) {
    struct Case {
        double fraction;
        double width;
    };
    // Fractions clamp to 0..1 of the 200-px width, with a 6-px floor equal to the bar's height:
    // 1.7 gives 200, -0.2 and NaN give 6, and 0.5 gives 100.
    const Case cases[] = {{0, 6}, {1.7, 200}, {-0.2, 6}, {kNaN, 6}, {0.5, 100}};
    for (const bool dark : {true, false}) {
        setDark(dark);
        for (const Case& c : cases) {
            UsageBar bar(c.fraction, UsageSeverity::Low);
            bar.resize(200, 6);
            EXPECT_DOUBLE_EQ(bar.fillWidth(), c.width) << c.fraction;
            const QImage image = render(bar, 2, dark);
            const QString name = QStringLiteral("usage-%1-%2").arg(c.fraction).arg(dark ? "dark" : "light");
            // Probes sit 2.25 px inside and outside the fill's end at mid-height; Low severity
            // fills with the warning colour.
            EXPECT_EQ(probe(image, {c.width - 2.25, 3}, Theme::warning.color(dark), name + "-fill"), "");
            // A full bar leaves no track to probe.
            if (c.width < 200) {
                EXPECT_EQ(probe(image, {c.width + 2.25, 3}, Theme::track.color(dark), name + "-track"), "");
            }
        }
        // Narrower than the bar is high: the 6-px fill covers the whole bar.
        UsageBar narrow(0.1, UsageSeverity::Critical);
        narrow.resize(4, 6);
        EXPECT_DOUBLE_EQ(narrow.fillWidth(), 6);
        EXPECT_EQ(
            probe(render(narrow, 2, dark), {2, 3}, Theme::danger.color(dark), QStringLiteral("usage-narrow")),
            "");
    }
}

TEST_F(KitTest, UsageBarEasesToANewFraction) {
    Motion::setSpeedFactor(1);
    UsageBar bar(0, UsageSeverity::Normal);
    bar.resize(200, 6);
    // setFraction does not jump: right after it the width is still the old one, the 6-px floor.
    bar.setFraction(1);
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 6);
    // Each 0.2 s advance of m_now followed by a tick moves the animation, and after 0.4 s in total
    // it has reached 200.
    m_now += 0.2;
    FrameTicker::shared().tick();
    EXPECT_GT(bar.fillWidth(), 100) << "ease-out is past half-way at half the time";
    EXPECT_LT(bar.fillWidth(), 200);
    m_now += 0.2;
    FrameTicker::shared().tick();
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 200);
}

TEST_F(KitTest, ScanningBandForEachProgress) {
    struct Case {
        std::optional<double> progress;
        double band;
    };
    // No progress fills the whole 300 px, 0 and NaN give the 9-px minimum, 2.0 clamps to 300, and
    // 0.5 gives 150.
    const Case cases[] = {{std::nullopt, 300}, {0.0, 9}, {0.5, 150}, {2.0, 300}, {kNaN, 9}};
    m_now = 0; // phase 0: stripes start at x = -16 + 10 k
    for (const bool dark : {true, false}) {
        setDark(dark);
        const QColor accent = Theme::accent.color(dark);
        const QColor track = Theme::track.color(dark);
        // The stripes' ground is the accent at alpha 140 composited over the track.
        const QColor ground = over(QColor(accent.red(), accent.green(), accent.blue(), 140), track);
        for (const Case& c : cases) {
            ScanningBar bar(std::nullopt);
            bar.resize(300, 6);
            bar.setProgress(c.progress);
            EXPECT_DOUBLE_EQ(bar.bandWidth(), c.band);
            for (const qreal dpr : {1.0, 1.5, 2.0}) {
                const QImage image = render(bar, dpr, dark);
                const QString name =
                    QStringLiteral("scanning-%1-%2@%3x").arg(c.band).arg(dark ? "dark" : "light").arg(dpr);
                // The stripe probes need x = 9.5 inside the band, so narrow bands skip them.
                if (c.band >= 150) {
                    // Mid-height, the stripe of x = 4 covers 7..12 and the ground shows at 4.5.
                    EXPECT_EQ(probe(image, {9.5, 3}, accent, name + "-stripe"), "");
                    EXPECT_EQ(probe(image, {4.5, 3}, ground, name + "-ground", 4), "");
                }
                if (c.band < 300) {
                    EXPECT_EQ(probe(image, {c.band + 2.25, 3}, track, name + "-track"), "");
                }
            }
        }
    }
}

TEST_F(KitTest, StripesMoveOnlyWhileABarIsShown) {
    FrameTicker& ticker = FrameTicker::shared();
    QWidget window;
    auto* bar = new ScanningBar(std::nullopt, &window);
    bar->resize(100, 6);
    // A bar that has not been shown is not subscribed; showing its window subscribes it and starts
    // the shared ticker.
    EXPECT_FALSE(ticker.isSubscribed(bar));
    window.show();
    EXPECT_TRUE(ticker.isSubscribed(bar));
    EXPECT_TRUE(ticker.isRunning());
    bar->hide();
    EXPECT_FALSE(ticker.isSubscribed(bar));
    bar->show();
    // Hiding the parent while the bar itself is visible also unsubscribes it, and with no
    // subscriber left the ticker stops.
    window.hide();
    EXPECT_FALSE(ticker.isSubscribed(bar));
    EXPECT_FALSE(ticker.isRunning()) << "nothing else moves in this test";
}
