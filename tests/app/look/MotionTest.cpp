#include "look/Motion.h"
#include "look/FrameTicker.h"
#include "look/Shadow.h"
#include "look/Spring.h"
#include "look/TabularText.h"
#include "look/Tween.h"

#include <QFontMetricsF>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Time stands still unless a test moves it; the speed factor is restored after each test.
class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTicker::shared().setClock([this] { return m_now; });
        Motion::setSpeedFactor(1);
    }
    void TearDown() override {
        FrameTicker::shared().setClock({});
        Motion::setSpeedFactor(1);
    }
    void advance(double seconds) {
        m_now += seconds;
        FrameTicker::shared().tick();
    }
    double m_now = 1000;
};

} // namespace

TEST_F(Frames, TickerRunsOnlyWhileSomeoneIsSubscribed) {
    FrameTicker& ticker = FrameTicker::shared();
    ASSERT_EQ(ticker.clientCount(), 0);
    EXPECT_FALSE(ticker.isRunning());
    std::vector<double> seen;
    QObject a;
    auto b = std::make_unique<QObject>();
    ticker.subscribe(&a, [&](double t) {
        seen.push_back(t);
        ticker.unsubscribe(b.get()); // a frame may remove another client
    });
    ticker.subscribe(b.get(), [&](double) { ADD_FAILURE() << "removed before its turn"; });
    EXPECT_TRUE(ticker.isRunning());
    advance(0.5);
    EXPECT_EQ(seen, std::vector<double>{1000.5});
    ticker.subscribe(b.get(), [](double) {});
    b.reset(); // a destroyed client leaves by itself
    EXPECT_EQ(ticker.clientCount(), 1);
    ticker.unsubscribe(&a);
    EXPECT_FALSE(ticker.isRunning());
}

// Frames the display never shows are painted for nothing: a timer of whole milliseconds keeps the display's
// rate over a second (the period rounded down made 62.5 frames a second at 60 Hz, 166.7 at 144 Hz), and a
// late frame is followed by one a period later, not by a burst that catches up.
TEST(FrameTickerRate, KeepsTheDisplaysRateWithWholeMilliseconds) {
    for (const double hz : {60.0, 144.0, 59.94, 50.0}) {
        const double period = 1 / hz;
        const int frames = int(hz);
        double now = 5000;
        double due = now;
        int total = 0;
        for (int i = 0; i < frames; ++i) {
            const int delay = FrameTicker::nextDelayMs(now, due, period);
            EXPECT_GE(delay, int(1000 * period)) << hz;
            EXPECT_LE(delay, int(1000 * period) + 1) << hz;
            total += delay;
            now += delay / 1000.0; // the timer fires when asked
        }
        EXPECT_NEAR(total, 1000 * frames * period, 1.0) << hz;
    }
    double due = 0;
    EXPECT_EQ(FrameTicker::nextDelayMs(0.1, due, 1 / 60.0), 17); // 100 ms late: the next frame a period on
    EXPECT_DOUBLE_EQ(due, 0.1 + 1 / 60.0);
}

TEST_F(Frames, EasedTweenFollowsItsCurveAndStopsAtTheEnd) {
    Tween tween(0);
    QSignalSpy changed(&tween, &Tween::valueChanged);
    tween.animateTo(1, Tween::Eased{0.4, Motion::easeOut()});
    EXPECT_TRUE(tween.isMoving());
    EXPECT_TRUE(FrameTicker::shared().isRunning());
    advance(0.2);
    // Ease-out is ahead of linear half-way.
    EXPECT_GT(tween.value(), 0.5);
    EXPECT_LT(tween.value(), 1);
    advance(0.2);
    EXPECT_EQ(tween.value(), 1);
    EXPECT_FALSE(tween.isMoving());
    EXPECT_FALSE(FrameTicker::shared().isRunning());
    EXPECT_EQ(changed.count(), 2);

    // Retargeting mid-way starts from where it is.
    tween.animateTo(0, Tween::Eased{0.4, Motion::linear()});
    advance(0.1);
    const double mid = tween.value();
    EXPECT_NEAR(mid, 0.75, 1e-9);
    tween.animateTo(1, Tween::Eased{0.4, Motion::linear()});
    advance(0.2);
    EXPECT_NEAR(tween.value(), mid + (1 - mid) * 0.5, 1e-9);
}

TEST_F(Frames, SpeedFactorStretchesAndZeroJumps) {
    Tween slow(0);
    Motion::setSpeedFactor(2);
    slow.animateTo(1, Tween::Eased{0.4, Motion::linear()});
    advance(0.4);
    EXPECT_NEAR(slow.value(), 0.5, 1e-9);
    advance(0.4);
    EXPECT_EQ(slow.value(), 1);

    Motion::setSpeedFactor(0);
    Tween instant(0);
    QSignalSpy changed(&instant, &Tween::valueChanged);
    instant.animateTo(5, Tween::Eased{0.4, Motion::easeOut()});
    EXPECT_EQ(instant.value(), 5);
    EXPECT_FALSE(instant.isMoving());
    EXPECT_EQ(changed.count(), 1);
    instant.animateTo(2, Spring{});
    EXPECT_EQ(instant.value(), 2);
    EXPECT_FALSE(FrameTicker::shared().isRunning());

    Motion::setSpeedFactor(-3);
    EXPECT_EQ(Motion::speedFactor(), 0);
}

TEST_F(Frames, SpringTweenSettlesOnItsTarget) {
    Tween tween(0);
    const Spring spring{0.4, 0.6};
    tween.animateTo(10, spring);
    advance(0.2);
    EXPECT_NEAR(tween.value(), 10 * spring.value(0.2), 1e-9);
    advance(spring.settleTime());
    EXPECT_EQ(tween.value(), 10);
    EXPECT_FALSE(tween.isMoving());
}

TEST(Spring, DampingDecidesTheOvershoot) {
    const Spring bouncy{0.5, 0.5};
    const Spring critical{0.5, 1.0};
    const Spring heavy{0.5, 2.0};
    double bouncyMax = 0;
    double criticalMax = 0;
    for (double t = 0; t < 3; t += 0.005) {
        bouncyMax = std::max(bouncyMax, bouncy.value(t));
        criticalMax = std::max(criticalMax, critical.value(t));
        EXPECT_LE(heavy.value(t), 1 + 1e-12);
    }
    EXPECT_GT(bouncyMax, 1.05);
    EXPECT_LE(criticalMax, 1 + 1e-12);
    for (const Spring& s : {bouncy, critical, heavy}) {
        EXPECT_EQ(s.value(0), 0);
        EXPECT_EQ(s.value(-1), 0);
        const double settle = s.settleTime();
        for (double t = settle; t < settle + 2; t += 0.01)
            EXPECT_NEAR(s.value(t), 1, 1e-3);
    }
}

// The peak is how far the spring really goes: what a view reserves for its overshoot.
TEST(Spring, PeakIsTheFarthestItGoes) {
    for (const Spring& s :
         {Spring{0.45, 0.72}, Spring{0.5, 0.86}, Spring{0.5, 0.5}, Spring{0.5, 1.0}, Spring{0.5, 2.0}}) {
        SCOPED_TRACE(s.dampingFraction);
        double farthest = 0;
        for (double t = 0; t < 3; t += 0.0005)
            farthest = std::max(farthest, s.value(t));
        EXPECT_NEAR(s.peak(), std::max(farthest, 1.0), 1e-6);
    }
    EXPECT_GT(Spring({0.45, 0.72}).peak(), 1.03);
    EXPECT_EQ(Spring({0.5, 1.0}).peak(), 1);
}

TEST(TabularText, DigitsTakeCellsOfOneWidth) {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(TabularText::width(QStringLiteral("111"), font),
                     TabularText::width(QStringLiteral("888"), font));
    EXPECT_DOUBLE_EQ(TabularText::width(QStringLiteral("1.1 GB"), font),
                     TabularText::width(QStringLiteral("9.8 GB"), font));
    EXPECT_DOUBLE_EQ(TabularText::width(QStringLiteral("10 GB"), font),
                     2 * TabularText::width(QStringLiteral("0"), font) +
                         metrics.horizontalAdvance(QStringLiteral(" GB")));
    EXPECT_EQ(TabularText::width(QString(), font), 0);
}

TEST(Shadow, IsCachedAndFallsBelowTheShape) {
    const Shadow shadow{SrgbColor::black(0.5), 14, 0, 6};
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const int before = Shadow::imagesMade();
    {
        QPainter p(&image);
        shadow.paint(p, QRectF(100, 100, 200, 150), 16);
        shadow.paint(p, QRectF(100, 100, 200, 150), 16);
        // A card of another large size reuses the nine-slice image: resizing never blurs again.
        shadow.paint(p, QRectF(100, 100, 220, 170), 16);
    }
    EXPECT_EQ(Shadow::imagesMade(), before + 1);
    // Offset down: darker below the shape than above it, nothing far away.
    const int below = qGray(image.pixel(200, 270 + 6));
    const int above = qGray(image.pixel(200, 100 - 8));
    EXPECT_LT(below, above);
    EXPECT_LT(below, 250);
    EXPECT_EQ(qGray(image.pixel(200, 20)), 255);
    EXPECT_EQ(qGray(image.pixel(20, 200)), 255);
    // The extent covers the blur and the offset.
    const QMarginsF e = shadow.extent();
    EXPECT_DOUBLE_EQ(e.top(), 8);
    EXPECT_DOUBLE_EQ(e.bottom(), 20);
    EXPECT_DOUBLE_EQ(e.left(), 14);
}
