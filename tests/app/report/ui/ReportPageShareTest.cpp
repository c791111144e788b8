#include "ReportPageFixture.h"

#include "report/ui/CongratulationsCard.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/ShareAppButton.h"
#include "services/ui/ShareToolbarCluster.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QTest>
#include <QWheelEvent>

using hv::SegmentKey;

// The share cluster ends the strip with the brand button in it, 8 short of the strip's own inset.
TEST_F(ReportPageTest, ShareClusterEndsTheStripWithTheBrandButton) {
    hv::ReportView& page = makeView();
    auto* cluster = page.shareSlot()->findChild<hv::ShareToolbarCluster*>();
    ASSERT_NE(cluster, nullptr);
    EXPECT_NE(cluster->brandButton(), nullptr);
    EXPECT_EQ(page.findChildren<hv::BrandShareButton*>().size(), 1);
    hv::ShareAppButton* share = cluster->shareButton();
    EXPECT_EQ(share->mapTo(&page, QPoint(share->width() - 1, 0)).x(), page.width() - 1 - 12 - 8);
}

// A card raised before the page comes on screen: the page takes the focus as it shows, yet Return and
// Escape still reach the card.
TEST_F(ReportPageTest, CongratulationsCardTakesTheKeysFromThePagesFocus) {
    app->setCongratulations(6'000'000'000);
    hv::ReportView& page = makeView();
    auto* card = page.overlaySlot()->findChild<hv::CongratulationsCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(page.overlaySlot()->isVisible());
    EXPECT_EQ(card->geometry(), page.rect());
    QApplication::setActiveWindow(&page);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &page;

    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_TRUE(card->isSharing());
    card->popup()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    page.setFocus();
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_FALSE(app->congratulations());
    EXPECT_FALSE(page.overlaySlot()->isVisible());
}

// While the card is up, the page's keys, pinch and Ctrl+wheel would act on a chart and hovers the user
// cannot see: none reaches the report. Once the card goes, they work again.
TEST_F(ReportPageTest, ThePageBeneathTheCongratulationsCardTakesNoCommands) {
    hv::ReportView& page = makeView();
    QApplication::setActiveWindow(&page);
    std::vector<hv::NodeRef> previewed;
    page.hooks().preview = [&](hv::NodeRef node) { previewed.push_back(node); };
    report->navigate(at("big"), std::nullopt, true);
    report->setChartHover(SegmentKey::node(at("big/deep")));
    report->setListHover(SegmentKey::node(at("big/deep")));
    app->setCongratulations(6'000'000'000);
    auto* card = page.overlaySlot()->findChild<hv::CongratulationsCard*>();
    ASSERT_NE(card, nullptr);

    const auto ctrlWheel = [&](QWidget* target) {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    };
    // Keys sent to the page itself, as when it took the focus after the card came up.
    for (QWidget* focus : {static_cast<QWidget*>(&page), static_cast<QWidget*>(card)}) {
        SCOPED_TRACE(focus == card ? "card focused" : "page focused");
        QTest::keyClick(focus, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(focus, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(focus, Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(focus, Qt::Key_Backspace, Qt::ControlModifier);
        QTest::keyClick(focus, Qt::Key_Space);
        for (int i = 0; i < 4; ++i)
            ctrlWheel(card); // 0.6, well past the zoom-out threshold
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                  QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)), -0.5,
                                  QPointF(), 0);
        QCoreApplication::sendEvent(card, &pinch);
        EXPECT_EQ(report->focus(), at("big"));
        EXPECT_TRUE(report->collected().empty());
        EXPECT_TRUE(previewed.empty());
        EXPECT_FALSE(page.pinch().active());
        EXPECT_EQ(page.pinchScale(), 1);
        EXPECT_FALSE(card->isDismissed());
    }

    card->closeButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page.overlaySlot()->isHidden());
    QTest::keyClick(&page, Qt::Key_Space);
    EXPECT_EQ(previewed.size(), 1u);
    QTest::keyClick(&page, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), report->tree().root());
}
