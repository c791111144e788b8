#include "ReportPageFixture.h"

#include "report/ui/CongratulationsCard.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/ShareAppButton.h"
#include "services/ui/ShareToolbarCluster.h"

#include <QApplication>
#include <QTest>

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
