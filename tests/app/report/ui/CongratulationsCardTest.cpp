#include "report/ui/CongratulationsCard.h"
#include "report/ui/CongratulationsOverlay.h"

#include "base/ByteSize.h"
#include "fakes/ModelHarness.h"
#include "kit/PillButton.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "services/ShareContent.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t freed = 12'400'000'000;

// A card over a page-sized parent, counting the calls of its dismiss action.
class CongratulationsCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        Motion::setSpeedFactor(0);
        model = harness.make();
        model->setUsesBinarySizes(false);
        card = new hv::CongratulationsCard(
            *model, freed, [this] { ++dismissed; }, &page);
        page.resize(900, 640);
        page.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        Motion::setSpeedFactor(1);
        hv::ByteSize::setDefaultBase(1000);
    }
    // A click where a person would click: on the deepest widget under `at` (card coordinates).
    void clickAt(QPoint at) {
        QWidget* target = card->childAt(at);
        if (!target) target = card;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(card, at));
    }

    Appearance appearance;
    hvtest::ModelHarness harness;
    std::unique_ptr<hv::AppModel> model;
    QWidget page;
    hv::CongratulationsCard* card = nullptr;
    int dismissed = 0;
};

TEST_F(CongratulationsCardTest, ReturnOpensThePanelForThisAmountAndEscapeClosesItBeforeDismissing) {
    EXPECT_EQ(card->geometry(), page.rect());
    model->setRecoveredBytes(250'000'000'000); // the all-time total is not what this card shares

    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_TRUE(card->isSharing());
    auto* panel = card->popup()->findChild<hv::SharePanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->content(), hv::ShareContent::freed(freed));
    EXPECT_FALSE(panel->isNudge());
    EXPECT_EQ(dismissed, 0);

    // Escape first closes the open panel; only with it closed does it dismiss, and only once.
    QTest::keyClick(card, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(card->isSharing());
    EXPECT_EQ(dismissed, 0);
    QTest::keyClick(card, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    // Keys and clicks that land while the page fades the card out change nothing.
    QTest::keyClick(card, Qt::Key_Escape);
    clickAt(QPoint(4, 4));
    card->closeButton()->click();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(CongratulationsCardTest, BackdropAndCloseDismissAClickOnTheCardDoesNot) {
    const QRect face = card->cardRect();
    struct Case {
        const char* where;
        QPoint at;
        int dismisses;
    };
    const Case cases[] = {
        {"card's top margin", QPoint(face.center().x(), face.top() + 6), 0},
        {"card's side margin", QPoint(face.left() + 8, face.center().y()), 0},
        {"sprout", QPoint(face.center().x(), face.top() + 32 + 19), 0},
        {"backdrop corner", QPoint(3, 3), 1},
        {"just outside the card", QPoint(face.right() + 4, face.center().y()), 1},
        {"Close", card->closeButton()->mapTo(card, card->closeButton()->rect().center()), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        dismissed = 0;
        delete card;
        card = new hv::CongratulationsCard(
            *model, freed, [this] { ++dismissed; }, &page);
        card->show();
        QCoreApplication::processEvents();
        clickAt(c.at);
        EXPECT_EQ(dismissed, c.dismisses);
    }
}

TEST_F(CongratulationsCardTest, AmountFollowsTheSizeUnits) {
    const struct {
        bool binary;
        const char* amount;
    } cases[] = {{true, "11.5 GB"}, {false, "12.4 GB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        model->setUsesBinarySizes(c.binary);
        EXPECT_EQ(card->messageText(), QStringLiteral("You've just freed up %1 on your disk.").arg(c.amount));
    }
}

} // namespace

namespace {

// The page's overlay slot: an empty, hidden container whose layout centres its items.
TEST(CongratulationsOverlay, CardComesAndGoesWithTheModelsCountAndItsDismissClearsIt) {
    Appearance appearance;
    Appearance::setCurrent(&appearance);
    hvtest::ModelHarness harness;
    auto model = harness.make();
    QWidget page;
    page.resize(900, 640);
    auto* slot = new QWidget(&page);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    slot->setGeometry(page.rect());
    slot->hide();
    page.show();
    auto* overlay = new hv::CongratulationsOverlay(*model, slot);
    EXPECT_EQ(overlay->card(), nullptr);

    model->setCongratulations(7'000'000'000);
    ASSERT_NE(overlay->card(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(slot->isVisible());
    EXPECT_TRUE(overlay->card()->isVisible());
    EXPECT_EQ(overlay->card()->geometry(), slot->rect());
    EXPECT_EQ(overlay->card()->bytes(), 7'000'000'000u);

    // Escape dismisses: the count is cleared, the card goes after the key's handling, the slot hides.
    QPointer<hv::CongratulationsCard> first = overlay->card();
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(model->congratulations());
    EXPECT_FALSE(slot->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // A later emptying raises a new card.
    model->setCongratulations(9'000'000'000);
    ASSERT_NE(overlay->card(), nullptr);
    EXPECT_EQ(overlay->card()->bytes(), 9'000'000'000u);
    Appearance::setCurrent(nullptr);
}

} // namespace
