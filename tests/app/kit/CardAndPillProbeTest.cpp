/*
 * Renders glass cards, pill buttons and segment buttons in both themes and checks pixels at chosen
 * points against theme colours: fills, borders, rounded corners, shadows and the label colour,
 * plus the pill's hit area. The helpers compare colours by their largest channel difference, force
 * a hover state by sending an enter event, and build the picture names used in failure messages.
 */
#include "KitFixture.h"
#include "PixelProbe.h"

#include "kit/GlassCard.h"
#include "kit/PillButton.h"
#include "kit/SegmentButton.h"
#include "look/ContinuousRect.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <cmath>

using hvtest::over;
using hvtest::pixelAt;
using hvtest::probe;

namespace {

// Gives the largest per-channel difference of red, green and blue, ignoring alpha; e.g. (10,20,30)
// against (12,25,29) gives 5.
int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Sends the enter event straight to the widget, so it takes on its hover state without a real
// pointer.
void hover(QWidget& w) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&w, &enter);
}

// E.g. ("card", true, 2) gives "card-dark@2x".
QString tag(const char* what, bool dark, qreal dpr) {
    return QStringLiteral("%1-%2@%3x")
        .arg(QLatin1String(what), dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(dpr);
}

} // namespace

TEST_F(KitTest, GlassCardCornersBorderAndGradientEnds) {
    for (const bool dark : {true, false}) {
        setDark(dark);
        for (const qreal dpr : {1.0, 2.0}) {
            for (const bool highlighted : {false, true}) {
                GlassCard card(16, highlighted);
                const QMargins m = GlassCard::shadowMargins();
                // The size adds the shadow margins so that the card itself comes out at exactly
                // 200 by 120.
                card.resize(200 + m.left() + m.right(), 120 + m.top() + m.bottom());
                const QRectF c = card.cardRect();
                ASSERT_EQ(c.size(), QSizeF(200, 120)) << "the card takes the frame; the shadow lies outside";
                const QImage image = render(card, dpr, dark);
                const QString name = tag(highlighted ? "card-highlighted" : "card", dark, dpr);

                const QColor bg = Theme::background.color(dark);
                // A highlighted card lightens its top and bottom fills by 0.03 and 0.025 and
                // scales the top border's opacity by 1.3.
                const DynamicColor top = highlighted ? adjustedColor(Theme::cardTop, 0.03) : Theme::cardTop;
                const DynamicColor bottom =
                    highlighted ? adjustedColor(Theme::cardBottom, 0.025) : Theme::cardBottom;
                const QColor borderTop =
                    Theme::cardBorderTop.resolved(dark).withOpacityScaled(highlighted ? 1.3 : 1).toQColor();
                const qreal x = c.center().x();
                // Half a pixel in from each edge shows the border blended over the fill; 2.5 px in
                // shows the fill alone.
                EXPECT_EQ(
                    probe(image, {x, c.top() + 0.5}, over(borderTop, top.color(dark)), name + "-top-border"),
                    "");
                EXPECT_EQ(probe(image, {x, c.top() + 2.5}, top.color(dark), name + "-top-fill"), "");
                EXPECT_EQ(probe(image, {x, c.bottom() - 2.5}, bottom.color(dark), name + "-bottom-fill"), "");
                EXPECT_EQ(probe(image, {x, c.bottom() - 0.5},
                                over(Theme::cardBorderBottom.color(dark), bottom.color(dark)),
                                name + "-bottom-border"),
                          "");
                // The rounded corner shows the page (under a trace of shadow), not the card.
                const QColor corner = pixelAt(image, {c.left() + 1, c.top() + 1});
                EXPECT_LT(distance(corner, bg), distance(corner, top.color(dark)))
                    << hvtest::keepPicture(image, name).toStdString();
                // The shadow falls below the card.
                const QColor below = pixelAt(image, {x, c.bottom() + 5});
                EXPECT_LT(below.lightness(), bg.lightness())
                    << hvtest::keepPicture(image, name).toStdString();
            }
        }
    }
}

TEST_F(KitTest, GlassCardWithRadiusZeroHasSquareCorners) {
    for (const bool dark : {true, false}) {
        setDark(dark);
        GlassCard card(0, false);
        const QMargins m = GlassCard::shadowMargins();
        card.resize(100 + m.left() + m.right(), 50 + m.top() + m.bottom());
        const QImage image = render(card, 2, dark);
        const QRectF c = card.cardRect();
        const QColor border = over(Theme::cardBorderTop.color(dark), Theme::cardTop.color(dark));
        // At ratio 2 the point 0.25,0.25 is the first device pixel, and with radius 0 it shows
        // border over fill rather than the page.
        EXPECT_EQ(probe(image, {c.left() + 0.25, c.top() + 0.25}, border, tag("card-square", dark, 2), 4),
                  "");
    }
}

TEST_F(KitTest, PillFillOutlineAndLabelInEveryState) {
    enum class State { Normal, Hover, Pressed, DisabledHover };
    struct Case {
        const char* what;
        std::optional<DynamicColor> tint;
        State state;
        DynamicColor fill;
    };
    // The pressed accent is the accent at 80 % opacity in both the dark and the light variant.
    const DynamicColor accentPressed{Theme::accent.dark.withOpacityScaled(0.8),
                                     Theme::accent.light.withOpacityScaled(0.8)};
    // A disabled button keeps its normal fill even while hovered.
    const Case cases[] = {
        {"plain", std::nullopt, State::Normal, Theme::controlFill},
        {"plain-hover", std::nullopt, State::Hover, Theme::controlHover},
        {"plain-pressed", std::nullopt, State::Pressed, Theme::controlPressed},
        {"plain-disabled-hover", std::nullopt, State::DisabledHover, Theme::controlFill},
        {"accent", Theme::accent, State::Normal, Theme::accent},
        {"accent-hover", Theme::accent, State::Hover, adjustedColor(Theme::accent, 0.05)},
        {"accent-pressed", Theme::accent, State::Pressed, accentPressed},
        {"accent-disabled-hover", Theme::accent, State::DisabledHover, Theme::accent},
        {"danger-hover", Theme::danger, State::Hover, adjustedColor(Theme::danger, 0.05)},
    };
    for (const bool dark : {true, false}) {
        setDark(dark);
        const QColor bg = Theme::background.color(dark);
        for (const qreal dpr : {1.0, 2.0}) {
            for (const Case& c : cases) {
                PillButton pill(QStringLiteral("Empty Bin"), PillButtonStyle{c.tint, 30, 14});
                pill.resize(pill.sizeHint());
                // Hover is applied before disabling, so the disabled cases check that a hover does
                // not show.
                if (c.state == State::Hover || c.state == State::DisabledHover) hover(pill);
                if (c.state == State::Pressed) pill.setDown(true);
                if (c.state == State::DisabledHover) pill.setEnabled(false);
                const QImage image = render(pill, dpr, dark);
                const QString name = tag(c.what, dark, dpr);
                const QRectF capsule = pill.capsuleRect();
                ASSERT_EQ(capsule.height(), 30);
                // Translucent fills (a pressed tint) show the page, and a trace of the shadow, through them.
                const QColor fill = over(c.fill.color(dark), bg);
                const int tolerance = c.fill.color(dark).alpha() == 255 ? 3 : 6;
                // 7.25 px in at mid-height lies inside the rounded end of the 30-px capsule.
                EXPECT_EQ(probe(image, {capsule.left() + 7.25, capsule.center().y()}, fill, name + "-fill",
                                tolerance),
                          "");
                EXPECT_EQ(probe(image, {capsule.center().x(), capsule.top() + 0.5},
                                over(Theme::hairline.color(dark), fill), name + "-outline"),
                          "");
                // One pixel in from the capsule's corner lies outside its curve, so it must be
                // closer to the page than to the fill.
                const QColor corner = pixelAt(image, {capsule.left() + 1, capsule.top() + 1});
                EXPECT_LT(distance(corner, bg), distance(corner, fill))
                    << hvtest::keepPicture(image, name).toStdString();

                // The label: the style's label colour (onAccent on accent, onAccent or white on another tint,
                // primary text untinted), at 40 % when disabled. At ratio 2 the stems of 13-px semibold text
                // have pixels of the exact colour.
                if (dpr == 2) {
                    const QColor text = PillButtonStyle{c.tint, 30, 14}.labelColor().color(dark);
                    QColor label = text;
                    // 40 % of 255 is 102, so the disabled label is the label colour at alpha 102
                    // over the fill.
                    if (c.state == State::DisabledHover)
                        label = over(QColor(text.red(), text.green(), text.blue(), 102), fill);
                    int best = 255;
                    const QRectF labelArea = capsule.adjusted(14, 6, -14, -6);
                    // Half-pixel steps reach every device pixel at ratio 2; only the closest pixel
                    // has to match, within 3.
                    for (qreal y = labelArea.top(); y < labelArea.bottom(); y += 0.5)
                        for (qreal x = labelArea.left(); x < labelArea.right(); x += 0.5)
                            best = std::min(best, distance(pixelAt(image, {x, y}), label));
                    EXPECT_LE(best, 3) << name.toStdString() << " label " << label.name().toStdString() << " "
                                       << hvtest::keepPicture(image, name).toStdString();
                }
            }
        }
    }
}

TEST_F(KitTest, PillHitAreaIsTheCapsule) {
    PillButton pill(QStringLiteral("Delete"), PillButtonStyle{Theme::danger, 30, 14});
    pill.resize(pill.sizeHint());
    int clicks = 0;
    QObject::connect(&pill, &QAbstractButton::clicked, [&] { ++clicks; });
    const QRectF capsule = pill.capsuleRect();
    // click() does not go through hit testing; hitButton is checked separately below.
    pill.click();
    EXPECT_EQ(clicks, 1);
    // hitButton is what a mouse press asks: the shadow margin and the rounded corner are outside.
    struct Probe : PillButton {
        using PillButton::hitButton;
    };
    const auto& p = static_cast<const Probe&>(static_cast<const PillButton&>(pill));
    EXPECT_TRUE(p.hitButton(capsule.center().toPoint()));
    // 2 px in at mid-height is inside, because the rounded end reaches the capsule's left edge
    // only at its middle.
    EXPECT_TRUE(p.hitButton(QPoint(int(capsule.left()) + 2, int(capsule.center().y()))));
    // The corner just inside the bounding box is outside the curve, and 3 px below the bottom lies
    // in the shadow margin.
    EXPECT_FALSE(p.hitButton(QPoint(int(capsule.left()) + 1, int(capsule.top()) + 1)));
    EXPECT_FALSE(p.hitButton(QPoint(int(capsule.center().x()), int(capsule.bottom()) + 3)));
}

TEST_F(KitTest, SegmentEndsAndFills) {
    for (const bool dark : {true, false}) {
        setDark(dark);
        const QColor bg = Theme::background.color(dark);
        struct Case {
            SegmentEdges edges;
            bool pressed;
            bool hovered;
            DynamicColor fill;
        };
        // The edges say which ends are rounded; in the last case, pressed takes precedence over
        // hovered.
        const Case cases[] = {
            {{true, false}, false, false, Theme::controlFill},
            {{false, true}, false, true, Theme::controlHover},
            {{true, true}, true, true, Theme::controlPressed},
        };
        for (const Case& c : cases) {
            SegmentButton segment(c.edges);
            segment.setText(QStringLiteral("Scan"));
            segment.resize(100, 30);
            if (c.hovered) hover(segment);
            if (c.pressed) segment.setDown(true);
            const QImage image = render(segment, 2, dark);
            const QString name = tag(c.edges.leading ? (c.edges.trailing ? "segment-both" : "segment-leading")
                                                     : "segment-trailing",
                                     dark, 2);
            const QColor fill = c.fill.color(dark);
            EXPECT_EQ(probe(image, {50, 2}, fill, name + "-middle"), "");
            // A rounded end leaves the page visible in its top corner, while a square end is
            // filled right to the corner.
            EXPECT_EQ(probe(image, {0.5, 0.5}, c.edges.leading ? bg : fill, name + "-left-corner"), "");
            EXPECT_EQ(probe(image, {99.5, 0.5}, c.edges.trailing ? bg : fill, name + "-right-corner"), "");
        }
    }
}
