/*
 * Tests for the toolbar's history pair and Volumes button, built on the ToolbarTest fixture, its
 * folder report, and its hover and render helpers. The history tests check the capsule's geometry,
 * its mirroring under right to left, clicks walking the report model's back and forward stack, and
 * hover painting on a disabled forward button. The Volumes test checks that the button grows from
 * a 34 px circle to fit its measured label on hover, that only clicks inside the capsule count,
 * and that keyboard focus does not widen it.
 */
#include "PixelProbe.h"
#include "ToolbarFixture.h"
#include "report/ui/HistoryButton.h"
#include "report/ui/HistoryButtons.h"
#include "report/ui/VolumesButton.h"

#include "look/AppFont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

using hv::HistoryButton;
using hv::HistoryButtons;
using hv::ReportModel;
using hv::VolumesButton;
using hvtest::at;

namespace {

class HistoryAndVolumesTest : public hvtest::ToolbarTest {};

// Width 76 is 4 of padding, two 34-wide buttons and 4 more. Height 34 is 2 above, a 30-high button
// and 2 below. So back starts at left + 4 and forward at left + 4 + 34 = 38.
TEST_F(HistoryAndVolumesTest, TheHistoryCapsuleHoldsTwo34By30ButtonsWith4OfPadding) {
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    HistoryButtons buttons(*model, {});
    buttons.resize(buttons.sizeHint());
    const QRectF capsule = buttons.capsuleRect();
    EXPECT_EQ(capsule.size(), QSizeF(76, 34));
    EXPECT_EQ(QRectF(buttons.backButton()->geometry()),
              QRectF(capsule.left() + 4, capsule.top() + 2, 34, 30));
    EXPECT_EQ(QRectF(buttons.forwardButton()->geometry()),
              QRectF(capsule.left() + 38, capsule.top() + 2, 34, 30));
}

// Right to left the pair mirrors: back is the right-hand button, and each chevron points its own way.
TEST_F(HistoryAndVolumesTest, RightToLeftPutsBackOnTheRightPointingRight) {
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    HistoryButtons buttons(*model, {});
    buttons.resize(buttons.sizeHint());
    const QRectF capsule = buttons.capsuleRect();
    // Right to left runs first, so the left-to-right pass also checks that switching back restores
    // the original places.
    for (const auto direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        buttons.setLayoutDirection(direction);
        const bool rtl = direction == Qt::RightToLeft;
        // Under right to left, back takes the offset of 38 that forward has left to right, and
        // forward takes 4.
        EXPECT_EQ(buttons.backButton()->x(), int(capsule.left()) + (rtl ? 38 : 4));
        EXPECT_EQ(buttons.forwardButton()->x(), int(capsule.left()) + (rtl ? 4 : 38));
        EXPECT_EQ(buttons.backButton()->glyph(), rtl ? Glyph::ChevronRight : Glyph::ChevronLeft);
        EXPECT_EQ(buttons.forwardButton()->glyph(), rtl ? Glyph::ChevronLeft : Glyph::ChevronRight);
    }
}

TEST_F(HistoryAndVolumesTest, BackAndForwardButtonsWalkTheHistoryAndLeaveAtTheTop) {
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    int sources = 0;
    // The callback only counts its calls, so the test can tell when back hands off rather than
    // moving the focus.
    HistoryButtons buttons(*model, [&] { ++sources; });
    // Back stays enabled even with no history behind it, unlike forward.
    EXPECT_TRUE(buttons.backButton()->isEnabled()) << "back is never disabled";
    EXPECT_FALSE(buttons.forwardButton()->isEnabled());

    model->navigate(at(*model, "big"), std::nullopt, true);
    QTest::mouseClick(buttons.backButton(), Qt::LeftButton);
    EXPECT_EQ(model->focus(), model->tree().root());
    EXPECT_EQ(sources, 0);
    ASSERT_TRUE(buttons.forwardButton()->isEnabled());

    QTest::mouseClick(buttons.forwardButton(), Qt::LeftButton);
    EXPECT_EQ(model->focus(), at(*model, "big"));
    EXPECT_FALSE(buttons.forwardButton()->isEnabled());
    // Clicking the disabled forward button must leave the focus where it is.
    QTest::mouseClick(buttons.forwardButton(), Qt::LeftButton);
    EXPECT_EQ(model->focus(), at(*model, "big"));

    model->navigate(model->tree().root(), std::nullopt, true);
    // After navigating to the root, the test expects a back click to run the constructor's
    // callback exactly once.
    QTest::mouseClick(buttons.backButton(), Qt::LeftButton);
    EXPECT_EQ(sources, 1);
}

TEST_F(HistoryAndVolumesTest, ADisabledForwardButtonShowsNoHoverFill) {
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    HistoryButtons buttons(*model, {});
    buttons.resize(buttons.sizeHint());
    // Disabled runs first. The enabled pass gives forward a target by navigating to "big" and
    // going back.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        if (enabled) {
            model->navigate(at(*model, "big"), std::nullopt, true);
            model->goBack();
        }
        ASSERT_EQ(buttons.forwardButton()->isEnabled(), enabled);
        hover(*buttons.forwardButton(), true);
        const QImage image = render(buttons, 1, true);
        // A corner of the button, clear of its chevron: the capsule's fill, or the hover fill over it.
        const QPointF corner = QPointF(buttons.forwardButton()->geometry().topLeft()) + QPointF(12, 4);
        const QColor base = Theme::toolbarButton.color(true);
        // Only an enabled button gets the hover fill composited over the toolbar button colour. A
        // disabled one must show the plain colour.
        const QColor expected = enabled ? hvtest::over(Theme::hoverFill.color(true), base) : base;
        EXPECT_EQ(hvtest::probe(image, corner, expected, QStringLiteral("history-forward-hover")), "");
        hover(*buttons.forwardButton(), false);
    }
}

TEST_F(HistoryAndVolumesTest, VolumesIsACircleThatOpensToItsMeasuredLabelWhenHovered) {
    int clicks = 0;
    VolumesButton button([&] { ++clicks; });
    // The label width is the rounded-up advance of "Volumes" in 13 pt DemiBold, the same width the
    // open capsule adds.
    const qreal label =
        std::ceil(QFontMetricsF(AppFont::font(13, QFont::DemiBold)).horizontalAdvance("Volumes"));
    EXPECT_EQ(button.labelWidth(), label) << "measured before the first hover";
    EXPECT_EQ(button.accessibleName(), "Volumes");
    button.resize(button.sizeHint());
    EXPECT_EQ(button.capsuleRect().size(), QSizeF(34, 34));

    hover(button, true);
    button.resize(button.sizeHint());
    // Opened width is the 34 circle plus the label plus 6 and 8. For example, a 56 px label gives
    // 34 + 56 + 14 = 104.
    EXPECT_EQ(button.capsuleRect().size(), QSizeF(34 + label + 6 + 8, 34));
    EXPECT_EQ(button.accessibleName(), "Volumes");

    QTest::mouseClick(&button, Qt::LeftButton, {}, button.capsuleRect().center().toPoint());
    EXPECT_EQ(clicks, 1);
    // The shadow's room around the capsule takes no clicks.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() - 1, 0));
    EXPECT_EQ(clicks, 1);

    hover(button, false);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.capsuleRect().width(), 34);

    // Tab passing over it moves nothing in the toolbar.
    button.show();
    // The window is made active so that setFocus actually gives the button focus.
    QApplication::setActiveWindow(&button);
    button.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button.hasFocus());
    button.resize(button.sizeHint());
    EXPECT_EQ(button.capsuleRect().width(), 34);
}

} // namespace
