/*
 * Tests how CollectorLook::make turns a deletion phase, the bin's item count and bytes, a notice,
 * hover, a drag and the current deletion setting into a title, a caption, a button, a badge and
 * whether the list unfolds. Titles and captions are lists of coloured runs, and plain() flattens
 * them for text checks. Other tests cover each run's colour and its contrast against the card, the
 * list height, the countdown's clamping, and a row's colour and tooltip. The last test drives a
 * ReportModel through its countdown with a fake scheduler and clock, and checks that the emptying
 * keeps the mode it started with.
 */
#include "ReportFixture.h"
#include "fakes/EventWait.h"

#include "look/Theme.h"
#include "report/CollectorLook.h"

#include <gtest/gtest.h>

using hv::CollectorLook;
using hv::DeletionMode;
using hv::ReportModel;
using Phase = ReportModel::DeletionPhase;
using Button = CollectorLook::Button;
using Badge = CollectorLook::Badge;
using namespace std::chrono_literals;

namespace {

// The countdown's wall-clock start. These tests never read it back, so the zero time point is
// enough.
const auto kStart = std::chrono::system_clock::time_point{};
// The countdown's monotonic start. The model's elapsed time is measured against a clock of this
// kind, not the wall clock.
const auto KBoot = hv::BootClock::time_point{};

// The mode is stored in the phase itself. That is why a case whose setting has since changed still
// words its caption by the mode the countdown began with.
Phase countdown(DeletionMode mode) {
    return Phase::countdown(kStart, KBoot, mode);
}

// An emptying that ended: `bytes` freed (or moved to the Trash), `failures` items left in the bin, `removed`
// items gone from their place, `gone` items that were no longer there.
Phase emptied(uint64_t bytes, int64_t failures, int64_t removed, DeletionMode mode = DeletionMode::permanent,
              int64_t gone = 0) {
    // The struct takes gone before mode, although the helper lists gone last so it can default to
    // 0.
    return Phase::finished({bytes, failures, removed, gone, mode});
}

// Inputs are, in order: phase, items in the bin, their bytes, a notice, hovered, a drag over the
// bin, and the current deletion setting.
TEST(CollectorLookTest, TitleCaptionButtonAndBadgeByState) {
    // expanded says whether the bin's item list unfolds.
    struct Case {
        const char* name;
        CollectorLook::Inputs in;
        const char* title;
        const char* caption;
        Button button;
        Badge badge;
        bool expanded;
    };
    const auto trash = DeletionMode::moveToTrash;
    const auto permanent = DeletionMode::permanent;
    // The cases show the rules. The list unfolds only when hovered with items present outside the
    // countdown. The phase's mode beats the setting. A finished emptying that still has items in
    // the bin looks like an idle bin: 2 items of 3000 bytes read "3 KB ready to remove". Sizes use
    // 1000-based units, so 154,100,000 bytes read "154.1 MB". "Partly done" needs something
    // removed: with removed 0 the text is "Nothing was removed". A notice follows the figures, or
    // replaces the caption outright during the countdown.
    const Case cases[] = {
        {"empty",
         {Phase::idle(), 0, 0, {}, false, false, trash},
         "Waste bin",
         "Drop files here. Nothing is removed until you empty it.",
         Button::none,
         Badge::dashed,
         false},
        {"empty, hovered: nothing unfolds",
         {Phase::idle(), 0, 0, {}, true, false, trash},
         "Waste bin",
         "Drop files here. Nothing is removed until you empty it.",
         Button::none,
         Badge::dashed,
         false},
        {"empty, a drag over it",
         {Phase::idle(), 0, 0, {}, false, true, trash},
         "Waste bin",
         "Release to put it in the Waste bin.",
         Button::none,
         Badge::dashed,
         false},
        {"one item",
         {Phase::idle(), 1, 12000, {}, false, false, trash},
         "Waste bin · 1 item",
         "12 KB ready to remove. Hover to review.",
         Button::empty,
         Badge::filled,
         false},
        {"three items, hovered",
         {Phase::idle(), 3, 12000, {}, true, false, trash},
         "Waste bin · 3 items",
         "12 KB ready to remove.",
         Button::empty,
         Badge::filled,
         true},
        {"countdown, hovered: folded",
         {countdown(trash), 3, 12000, {}, true, false, trash},
         "Emptying the Waste bin…",
         "Starting in a moment. The files will be moved to the Trash.",
         Button::stop,
         Badge::countdown,
         false},
        {"countdown, permanent",
         {countdown(permanent), 3, 12000, {}, false, false, permanent},
         "Emptying the Waste bin…",
         "Starting in a moment. The files will be deleted forever.",
         Button::stop,
         Badge::countdown,
         false},
        {"countdown started permanent, setting now Trash",
         {countdown(permanent), 3, 12000, {}, false, false, trash},
         "Emptying the Waste bin…",
         "Starting in a moment. The files will be deleted forever.",
         Button::stop,
         Badge::countdown,
         false},
        {"deleting to the Trash",
         {Phase::deleting(0, 3, trash), 3, 12000, {}, true, false, trash},
         "Moving to the Trash…",
         "12 KB to go",
         Button::none,
         Badge::deleting,
         true},
        {"deleting for good, setting now Trash",
         {Phase::deleting(0, 3, permanent), 3, 12000, {}, false, false, trash},
         "Deleting…",
         "12 KB to go",
         Button::none,
         Badge::deleting,
         false},
        {"finished",
         {emptied(12000, 0, 1), 0, 0, {}, true, false, trash},
         "Done!",
         "You've freed up 12 KB.",
         Button::none,
         Badge::dashed,
         false},
        {"finished with failures still in the bin",
         {emptied(9000, 2, 1), 2, 3000, {}, false, false, trash},
         "Waste bin · 2 items",
         "3 KB ready to remove. Hover to review.",
         Button::empty,
         Badge::filled,
         false},
        {"failures taken out by hand",
         {emptied(9000, 2, 1), 0, 0, {}, false, false, trash},
         "Partly done",
         "Freed 9 KB. 2 items couldn't be removed.",
         Button::none,
         Badge::dashed,
         false},
        {"one failure taken out",
         {emptied(9000, 1, 1), 0, 0, {}, false, false, trash},
         "Partly done",
         "Freed 9 KB. 1 item couldn't be removed.",
         Button::none,
         Badge::dashed,
         false},
        {"every failure taken out, nothing freed: not partly done",
         {emptied(0, 2, 0), 0, 0, {}, false, false, trash},
         "Nothing was removed",
         "2 items couldn't be removed.",
         Button::none,
         Badge::dashed,
         false},
        {"moved to the Trash: nothing was freed",
         {emptied(154'100'000, 0, 3, trash), 0, 0, {}, false, false, permanent},
         "Done!",
         "You've moved 154.1 MB to the Trash.",
         Button::none,
         Badge::dashed,
         false},
        {"moved to the Trash, failures taken out",
         {emptied(9000, 2, 1, trash), 0, 0, {}, false, false, trash},
         "Partly done",
         "Moved 9 KB to the Trash. 2 items couldn't be removed.",
         Button::none,
         Badge::dashed,
         false},
        {"the only item was already gone",
         {emptied(0, 0, 0, trash, 1), 0, 0, {}, false, false, trash},
         "Nothing was removed",
         "1 item was already gone from the disk.",
         Button::none,
         Badge::dashed,
         false},
        {"every item already gone, for good",
         {emptied(0, 0, 0, permanent, 3), 0, 0, {}, false, false, permanent},
         "Nothing was removed",
         "3 items were already gone from the disk.",
         Button::none,
         Badge::dashed,
         false},
        {"an empty file deleted: something was removed",
         {emptied(0, 0, 1), 0, 0, {}, false, false, trash},
         "Done!",
         "You've freed up 0 bytes.",
         Button::none,
         Badge::dashed,
         false},
        {"a notice after an emptying follows what was freed",
         {emptied(12000, 0, 1), 0, 0, QStringLiteral("1 item in “a” was left in place."), false, false,
          trash},
         "Done!",
         "You've freed up 12 KB. 1 item in “a” was left in place.",
         Button::none,
         Badge::dashed,
         false},
        {"a notice after a partial emptying follows its figures",
         {emptied(9000, 1, 1), 0, 0, QStringLiteral("A notice."), false, false, trash},
         "Partly done",
         "Freed 9 KB. 1 item couldn't be removed. A notice.",
         Button::none,
         Badge::dashed,
         false},
        {"a notice wins, also in the countdown",
         {countdown(trash), 3, 12000, QStringLiteral("Some <b>files</b> were not deleted"), false, false,
          trash},
         "Emptying the Waste bin…",
         "Some <b>files</b> were not deleted",
         Button::stop,
         Badge::countdown,
         false},
    };
    // Only the text is compared here; the colours of the runs are checked in the next test.
    for (const Case& c : cases) {
        const CollectorLook look = CollectorLook::make(c.in);
        EXPECT_EQ(CollectorLook::plain(look.title), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(CollectorLook::plain(look.caption), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(look.button, c.button) << c.name;
        EXPECT_EQ(look.badge, c.badge) << c.name;
        EXPECT_EQ(look.expanded, c.expanded) << c.name;
    }
}

// Checks single runs by index, so it depends on how make splits each text into runs.
TEST(CollectorLookTest, ColouredPiecesOfTheTexts) {
    using Run = CollectorLook::Run;
    const CollectorLook permanent = CollectorLook::make(
        {countdown(DeletionMode::permanent), 1, 5, {}, false, false, DeletionMode::permanent});
    // A permanent countdown ends its caption with the warning sentence in the danger colour. The
    // Trash wording, checked next, stays in primary text.
    EXPECT_EQ(permanent.caption.back(),
              (Run{QStringLiteral("The files will be deleted forever."), Theme::danger, true}));
    const CollectorLook trash = CollectorLook::make(
        {countdown(DeletionMode::moveToTrash), 1, 5, {}, false, false, DeletionMode::moveToTrash});
    EXPECT_EQ(trash.caption.back().color, Theme::primaryText);

    const CollectorLook freed = CollectorLook::make({emptied(12000, 0, 1), 0, 0, {}, false, false, {}});
    // After an emptying, the freed figure is the caption's second run, in accent text. While idle,
    // the ready figure leads the caption in primary text, and the title's third run is secondary.
    EXPECT_EQ(freed.caption[1], (Run{QStringLiteral("12 KB"), Theme::accentText, true}));
    const CollectorLook ready = CollectorLook::make({Phase::idle(), 2, 12000, {}, true, false, {}});
    EXPECT_EQ(ready.caption[0], (Run{QStringLiteral("12 KB"), Theme::primaryText, true}));
    EXPECT_EQ(ready.title[2].color, Theme::secondaryText);
    const CollectorLook notice =
        CollectorLook::make({Phase::idle(), 0, 0, QStringLiteral("x"), false, false, {}});
    // A notice alone becomes a single warning-coloured run, with neither the figures nor the
    // default caption.
    EXPECT_EQ(notice.caption, (std::vector<Run>{{QStringLiteral("x"), Theme::warningText, false}}));
    // The quoted name is a run of its own, which the view may cut; a quote inside the name stays in it.
    EXPECT_EQ(CollectorLook::noticeRuns(QStringLiteral("“a ”b” isn't part of this scan.")),
              (std::vector<Run>{{QStringLiteral("“"), Theme::warningText},
                                {QStringLiteral("a ”b"), Theme::warningText, false, true},
                                {QStringLiteral("” isn't part of this scan."), Theme::warningText}}));
    // The isolates around a name stay outside the name's run: cutting the name keeps them.
    EXPECT_EQ(
        CollectorLook::noticeRuns(QString::fromUtf8("“\u2068אב\u2069” isn't part of this scan.")),
        (std::vector<Run>{{QString::fromUtf8("“\u2068"), Theme::warningText},
                          {QString::fromUtf8("אב"), Theme::warningText, false, true},
                          {QString::fromUtf8("\u2069” isn't part of this scan."), Theme::warningText}}));
}

// Small text needs a contrast of 4.5 against the card it is drawn on, whichever end of the card's gradient it
// sits on, in both appearances: every colour the panel's texts and failed rows take.
TEST(CollectorLookTest, EveryTextReadsAgainstTheCard) {
    // Enough states to reach every colour a title or caption run takes: idle with items, a notice,
    // both countdown modes, and the finished variants.
    const CollectorLook::Inputs looks[] = {
        {Phase::idle(), 2, 12000, {}, false, false, {}},
        {Phase::idle(), 0, 0, QStringLiteral("A notice."), false, false, {}},
        {countdown(DeletionMode::permanent), 1, 5, {}, false, false, DeletionMode::permanent},
        {countdown(DeletionMode::moveToTrash), 1, 5, {}, false, false, DeletionMode::moveToTrash},
        {emptied(12000, 0, 1), 0, 0, {}, false, false, {}},
        {emptied(12000, 2, 1), 0, 0, {}, false, false, {}},
        {emptied(12000, 0, 1, DeletionMode::moveToTrash), 0, 0, {}, false, false, {}},
        {emptied(0, 0, 0, DeletionMode::moveToTrash, 1), 0, 0, {}, false, false, {}},
    };
    // Each colour is kept with its run's text, so a failing check names the text that is hard to
    // read.
    std::vector<std::pair<QString, DynamicColor>> colours;
    for (const CollectorLook::Inputs& in : looks) {
        const CollectorLook look = CollectorLook::make(in);
        for (const auto* runs : {&look.title, &look.caption})
            for (const CollectorLook::Run& run : *runs)
                colours.emplace_back(run.text, run.color);
    }
    // A failed row's name takes a colour of its own, which is added to the checked set.
    ReportModel::CollectedItem failed{hv::NodeRef(1), QStringLiteral("a.txt"), "/a.txt", 5, {}, {}};
    failed.error = QStringLiteral("Permission denied");
    colours.emplace_back(QStringLiteral("a failed row"), CollectorLook::rowNameColor(failed));
    // Each colour must reach 4.5 against both ends of the card's gradient, in dark and in light.
    for (const auto& [text, colour] : colours)
        for (const bool dark : {true, false})
            for (const DynamicColor& card : {Theme::cardTop, Theme::cardBottom})
                EXPECT_GE(contrastRatio(colour.resolved(dark), card.resolved(dark)), 4.5)
                    << text.toStdString() << (dark ? " in dark" : " in light");
}

// The cases fit 42 px for the first row plus 26 px for each further row: 7 rows give 42 + 6 × 26 =
// 198. Eight rows would give 224, so the height is capped at 220, as 500 rows show too.
TEST(CollectorLookTest, ListHeight) {
    const std::pair<std::size_t, int> cases[] = {{1, 42}, {2, 68}, {7, 198}, {8, 220}, {500, 220}};
    for (const auto& [count, height] : cases)
        EXPECT_EQ(CollectorLook::listHeight(count), height) << count;
}

// remaining is the share of the three seconds still left, so 0.5 s elapsed gives 2.5 / 3 = 5/6. It
// is clamped to 0 at or past 3 s and to 1 before the start or for NaN. The digit reads 3, 2, 1 by
// whole seconds and holds at 1 to the end.
TEST(CollectorLookTest, CountdownIsClampedToItsThreeSeconds) {
    struct Case {
        double elapsed;
        double remaining;
        int digit;
    };
    const Case cases[] = {
        {-0.5, 1.0, 3},    {0.0, 1.0, 3}, {0.5, 5.0 / 6, 3}, {1.0, 2.0 / 3, 2},      {2.0, 1.0 / 3, 1},
        {2.9, 0.1 / 3, 1}, {3.0, 0.0, 1}, {3.5, 0.0, 1},     {std::nan(""), 1.0, 3},
    };
    // remaining is a fraction, so it is compared within a tolerance, while the digit must match
    // exactly.
    for (const Case& c : cases) {
        const CollectorLook::Countdown got = CollectorLook::countdownAt(c.elapsed);
        EXPECT_NEAR(got.remaining, c.remaining, 1e-9) << c.elapsed;
        EXPECT_EQ(got.digit, c.digit) << c.elapsed;
    }
}

// Without an error, the tooltip is the full path as given, "<b>" included. With an error, the
// tooltip becomes the error text and the name turns to the warning colour.
TEST(CollectorLookTest, RowNameColourAndTooltip) {
    ReportModel::CollectedItem item{hv::NodeRef(1), QStringLiteral("a.txt"), "/data/<b>a.txt", 5, {}, {}};
    EXPECT_EQ(CollectorLook::rowNameColor(item), Theme::primaryText);
    EXPECT_EQ(CollectorLook::rowTooltip(item), QStringLiteral("/data/<b>a.txt"));
    item.error = QStringLiteral("Permission denied");
    EXPECT_EQ(CollectorLook::rowNameColor(item), Theme::warningText);
    EXPECT_EQ(CollectorLook::rowTooltip(item), QStringLiteral("Permission denied"));
}

// The emptying keeps the mode it was started with, from the countdown through the deletion, whatever the
// setting does meanwhile; the countdown's time comes from the monotonic clock.
TEST(CollectorLookTest, TheModelHoldsTheModeAndTheMonotonicStartOfItsEmptying) {
    // The fixture supplies the fake clock, scheduler and deleter that this test steps by hand.
    hvtest::ReportFixture fixture;
    const std::shared_ptr<ReportModel> model = fixture.folderReport();
    model->collect(hvtest::at(*model, "docs"));
    // Starting the deletion begins the countdown with the permanent mode, and the elapsed time
    // starts at 0.
    model->startDeletion(DeletionMode::permanent);
    EXPECT_EQ(model->deletionPhase().mode(), DeletionMode::permanent);
    EXPECT_EQ(model->countdownElapsed(), 0.0);
    // Moving the wall clock back must not disturb the countdown, which is measured on the
    // scheduler's monotonic time.
    fixture.clock->setWall(std::chrono::system_clock::time_point{}); // the wall clock jumps back
    // 1.5 s of monotonic time gives an elapsed of 1.5, which shows the digit 2.
    fixture.scheduler->advance(1500ms);
    EXPECT_DOUBLE_EQ(model->countdownElapsed(), 1.5);
    EXPECT_EQ(CollectorLook::countdownAt(model->countdownElapsed()).digit, 2);
    // Another 1.5 s reaches the three seconds, so the phase moves on to deleting and keeps the
    // permanent mode.
    fixture.scheduler->advance(1500ms);
    ASSERT_TRUE(model->deletionPhase().is(Phase::Case::deleting));
    EXPECT_EQ(model->deletionPhase().mode(), DeletionMode::permanent);
    // The setting passed here is moveToTrash, yet the title says "Deleting…" because the phase's
    // mode decides.
    EXPECT_EQ(CollectorLook::plain(
                  CollectorLook::make(CollectorLook::inputs(*model, false, false, DeletionMode::moveToTrash))
                      .title),
              QStringLiteral("Deleting…"));
    // The deletion finishes through the event loop. The deleter must have been called with the
    // mode the countdown started with.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return model->deletionPhase().is(Phase::Case::finished); }));
    EXPECT_EQ(fixture.deleter->calls.at(0).mode, DeletionMode::permanent);
    // Outside the countdown the elapsed time reads 0 again.
    EXPECT_EQ(model->countdownElapsed(), 0.0);
}

} // namespace
