#include "report/ui/CongratulationsCard.h"
#include "report/ui/CongratulationsOverlay.h"

#include "base/ByteSize.h"
#include "fakes/ModelHarness.h"
#include "kit/PillButton.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "services/ShareContent.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"

#include <QApplication>
#include <QImage>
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

// The page's overlay slot: an empty, hidden container whose layout centres its items. Animations jump to
// their end unless a test turns them on; the frame clock is the test's.
class CongratulationsOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        Motion::setSpeedFactor(0);
        FrameTicker::shared().setClock([this] { return now; });
        model = harness.make();
        page.resize(900, 640);
        slot = new QWidget(&page);
        auto* layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignCenter);
        slot->setGeometry(page.rect());
        slot->hide();
        page.show();
        overlay = new hv::CongratulationsOverlay(*model, slot);
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        Motion::setSpeedFactor(1);
        FrameTicker::shared().setClock({});
    }
    void step(double seconds) {
        now += seconds;
        FrameTicker::shared().tick();
    }
    // The page as drawn, on white.
    [[nodiscard]] QImage picture() {
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        page.render(&image);
        return image;
    }

    Appearance appearance;
    hvtest::ModelHarness harness;
    std::unique_ptr<hv::AppModel> model;
    QWidget page;
    QWidget* slot = nullptr;
    hv::CongratulationsOverlay* overlay = nullptr;
    double now = 100;
};

TEST_F(CongratulationsOverlayTest, CardComesAndGoesWithTheModelsCountAndItsDismissClearsIt) {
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
}

// The card grows in from 0.9 about its centre while it fades in, and the reverse on the way out, where it
// still covers the page but acts on nothing; then it is gone and the page takes input again.
TEST_F(CongratulationsOverlayTest, CardFadesAndGrowsInThenFadesAndShrinksOutOnTheFrameClock) {
    Motion::setSpeedFactor(1);
    model->setCongratulations(7'000'000'000);
    QPointer<hv::CongratulationsCard> card = overlay->card();
    ASSERT_NE(card, nullptr);
    QCoreApplication::processEvents();
    const QRect face = card->cardRect();
    // Just inside the top of the card's face, and on the backdrop level with it.
    const QPoint onFace(face.center().x(), face.top() + 4);
    const QPoint onBackdrop(100, face.top() + 4);

    EXPECT_EQ(overlay->opacity(card), 0);
    EXPECT_DOUBLE_EQ(overlay->scale(card), 0.9);
    step(0.05);
    const double early = overlay->opacity(card);
    EXPECT_GT(early, 0.1);
    EXPECT_LT(early, 0.5);
    EXPECT_GT(overlay->scale(card), 0.9);
    EXPECT_LT(overlay->scale(card), 0.96);
    {
        // Shrunk about the centre: the face's top edge has not reached the point yet.
        const QImage image = picture();
        EXPECT_EQ(image.pixel(onFace), image.pixel(onBackdrop));
    }
    step(0.1);
    EXPECT_GT(overlay->opacity(card), early);
    EXPECT_LT(overlay->opacity(card), 1);
    step(1);
    EXPECT_EQ(overlay->opacity(card), 1);
    EXPECT_EQ(overlay->scale(card), 1);
    {
        const QImage image = picture();
        EXPECT_NE(image.pixel(onFace), image.pixel(onBackdrop));
    }

    QTest::keyClick(card, Qt::Key_Escape);
    EXPECT_FALSE(model->congratulations());
    EXPECT_EQ(overlay->card(), nullptr);
    step(0.05);
    ASSERT_FALSE(card.isNull());
    const double leaving = overlay->opacity(card);
    EXPECT_GT(leaving, 0.5);
    EXPECT_LT(leaving, 0.9);
    EXPECT_LT(overlay->scale(card), 1);
    EXPECT_GT(overlay->scale(card), 0.95);
    // Still drawn and still covering the page, but a second Return, Escape or click does nothing.
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(slot->isVisible());
    QTest::keyClick(card, Qt::Key_Return);
    QTest::keyClick(card, Qt::Key_Escape);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
    card->shareButton()->click();
    EXPECT_FALSE(card->isSharing());
    EXPECT_FALSE(model->congratulations());
    step(0.1);
    EXPECT_LT(overlay->opacity(card), leaving);
    EXPECT_GT(overlay->opacity(card), 0);

    step(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card.isNull());
    EXPECT_FALSE(slot->isVisible());
    EXPECT_EQ(slot->childAt(QPoint(4, 4)), nullptr);
    EXPECT_FALSE(FrameTicker::shared().isRunning());
}

// A card taken away mid-way turns back from where it is; a new count meanwhile brings in a new card, which
// has the slot to itself while the old one finishes going.
TEST_F(CongratulationsOverlayTest, ChangesMidwayStartFromWhereTheCardIs) {
    Motion::setSpeedFactor(1);
    model->setCongratulations(7'000'000'000);
    QPointer<hv::CongratulationsCard> first = overlay->card();
    step(0.05);
    const double shown = overlay->opacity(first);
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, 1);

    model->setCongratulations(std::nullopt);
    step(0.01);
    EXPECT_GT(overlay->opacity(first), 0);
    EXPECT_LT(overlay->opacity(first), shown);

    model->setCongratulations(9'000'000'000);
    hv::CongratulationsCard* second = overlay->card();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    QCoreApplication::processEvents();
    EXPECT_EQ(second->geometry(), slot->rect());
    EXPECT_EQ(first->geometry(), slot->rect());
    EXPECT_TRUE(first->isRetired());
    EXPECT_FALSE(second->isRetired());
    // Return reaches only the new card.
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_TRUE(second->isSharing());
    second->popup()->close();

    step(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(overlay->opacity(second), 1);
}

} // namespace
