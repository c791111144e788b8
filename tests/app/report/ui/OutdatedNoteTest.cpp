/*
 * Tests the note that says a folder source's scan is old. The fixture builds an app model of fakes
 * with one folder source whose scan date is 30 seconds short of four hours before the fake clock's
 * now, and it turns live updates off. The first test advances the fake scheduler to check when the
 * note appears, what it says, and how model and source state hide it again. The second test hovers
 * and clicks the note to check the rescan colour and the rescan request.
 */
#include "report/ui/OutdatedNote.h"
#include "fakes/ModelHarness.h"
#include "kit/KitFixture.h"
#include "model/Source.h"

#include <QEnterEvent>
#include <QTest>

using namespace std::chrono_literals;
using hv::OutdatedNote;
using hv::Source;

namespace {

class OutdatedNoteTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        model = harness.make();
        source = Source::forFolder("/data/proj", *model->services().icons);
        model->setSources({source});
        // 14,400 s is four hours, and 30 s less keeps the note hidden at construction, so it first
        // crosses the threshold at the 60 s tick.
        source->setScanDate(harness.clock->wallNow() - 14'400s + 30s);
        // Off so that age alone decides; the first test turns live updates back on to check that
        // they hide the note.
        model->setUpdatesLive(false);
    }

    hvtest::ModelHarness harness;
    std::unique_ptr<hv::AppModel> model;
    std::shared_ptr<Source> source;
};

TEST_F(OutdatedNoteTest, ComesUpAtTheFirstMinuteTickAfterFourHoursAndFollowsTheModel) {
    QWidget page;
    auto* note = new OutdatedNote(*model, source, &page);
    page.show();
    EXPECT_FALSE(note->isShowing());
    EXPECT_TRUE(note->testAttribute(Qt::WA_TransparentForMouseEvents)) << "an empty note lets clicks through";

    harness.scheduler->advance(60s); // 14,430 s old at this tick
    ASSERT_TRUE(note->isShowing());
    // 14,430 s is 4 h 0 min 30 s, which the text gives as whole hours.
    EXPECT_EQ(*note->text(), "Scanned 4 hours ago");
    EXPECT_FALSE(note->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_GT(note->sizeHint().width(), 0);

    model->setUpdatesLive(true);
    EXPECT_FALSE(note->isShowing()) << "live updates keep a scanned tree current";
    source->setFromSavedScan(true);
    EXPECT_TRUE(note->isShowing()) << "but not one loaded from a saved scan";
    source->setState(Source::State::scanning());
    EXPECT_FALSE(note->isShowing());
    source->setState(Source::State::idle());

    // The age text follows the ticks while on screen; off screen nothing ticks.
    harness.scheduler->advance(3600s);
    // After 3,600 s more the age is 18,030 s, five whole hours.
    EXPECT_EQ(*note->text(), "Scanned 5 hours ago");
    page.hide();
    // Hiding the page stops the pending tick, and showing it again re-arms the tick.
    EXPECT_FALSE(note->tick().isPending());
    page.show();
    EXPECT_TRUE(note->tick().isPending());
}

TEST_F(OutdatedNoteTest, ClickingRescansTheSourceAndHoverColoursOnlyRescan) {
    // Five hours back exceeds the threshold already, so the note shows without advancing the
    // scheduler.
    source->setScanDate(harness.clock->wallNow() - 5h);
    QWidget page;
    auto* note = new OutdatedNote(*model, source, &page);
    page.show();
    ASSERT_TRUE(note->isShowing());
    note->resize(note->sizeHint());
    EXPECT_EQ(note->rescanColor(true), Theme::secondaryText.color(true));
    // An enter event makes the note count as hovered, which turns its rescan part from secondary
    // text to accent.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(note, &enter);
    EXPECT_EQ(note->rescanColor(true), Theme::accent.color(true));

    // The gap between the parts is part of the button.
    QTest::mouseClick(note, Qt::LeftButton, {}, QPoint(13, note->height() / 2));
    // The fake scan service records each source it was asked to scan: exactly one request, for
    // this source.
    ASSERT_EQ(harness.scans->scanned.size(), 1u);
    EXPECT_EQ(harness.scans->scanned.front(), source);
}

} // namespace
