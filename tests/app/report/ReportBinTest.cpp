/*
 * Checks the Waste bin held by ReportModel: putting nodes in and taking them out, refusals, the
 * countdown before an emptying, the emptying's outcomes and texts, dropped paths and restoring a
 * saved bin. Collecting flags a node removed and takes its bytes out of the totals. startDeletion
 * then begins a 3 s countdown on the fixture's scheduler and clock. When it ends, an ItemDeleter
 * runs on another thread while the test pumps events until the phase is finished. The standard
 * tree's sizes drive the figures: root 100,065, big 80,000, docs 10,000, file.bin 1,000.
 */
#include "ReportFixture.h"
#include "base/ByteSize.h"
#include "base/ErrnoText.h"
#include "fakes/EventWait.h"
#include "report/CollectorLook.h"
#include "tree/DirectoryListing.h"

#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <semaphore>

using hv::DeletionMode;
using hv::NodeFlags;
using hv::NodeRef;
using hv::ReportModel;
using Phase = ReportModel::DeletionPhase;
using hvtest::at;
using hvtest::isolatingNames;
using namespace std::chrono_literals;

namespace {

class ReportBinTest : public hvtest::StandardReportTest {
protected:
    // Records every bin change as its full list of paths, and every emptying's recovered bytes, so
    // tests can count calls and read the last list.
    void SetUp() override {
        model->setOnCollectionChanged(
            [this](const std::vector<std::string>& paths) { reported.push_back(paths); });
        model->setOnDeleted([this](uint64_t bytes) { deleted.push_back(bytes); });
    }
    // Collected nodes stay in the tree with the removed flag, which keeps their bytes out of every
    // ancestor's size.
    [[nodiscard]] bool isRemoved(NodeRef ref) const {
        return model->tree().flags(ref).contains(NodeFlags::removed);
    }
    void emptyBin(DeletionMode mode = DeletionMode::moveToTrash) {
        model->startDeletion(mode);
        // The countdown only ends when the scheduler is moved on. The emptying itself then
        // finishes on the event loop, hence the wait.
        fixture.scheduler->advance(3s);
        ASSERT_TRUE(
            hvtest::processEventsUntil([&] { return model->deletionPhase().is(Phase::Case::finished); }));
    }

    NodeRef y = at(*model, "big/y.bin");
    NodeRef file = at(*model, "file.bin");
    std::vector<std::vector<std::string>> reported;
    std::vector<uint64_t> deleted;
};

TEST_F(ReportBinTest, Refusals) {
    model->navigate(deep, std::nullopt, false);
    struct Case {
        const char* name;
        NodeRef node;
        std::optional<QString> reason;
    };
    // The root, the focus and every ancestor of the focus are refused as "being shown", since
    // navigating to deep makes big an ancestor. The name inside each notice is wrapped in
    // direction isolates.
    const Case cases[] = {
        {"root", root, isolatingNames("“proj” is the folder being shown.")},
        {"focus", deep, isolatingNames("“deep” is the folder being shown.")},
        {"ancestor of the focus", big, isolatingNames("“big” is the folder being shown.")},
        {"protected path", at(*model, "protected"),
         isolatingNames("“protected” is required by the system and should not be removed.")},
        {"ordinary folder", docs, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model->refusal(c.node), c.reason) << c.name;
        if (!c.reason) continue;
        const auto version = model->layoutVersion();
        // A refused node must leave the bin, its flags and the layout version untouched, with only
        // the notice set.
        model->collect(c.node);
        EXPECT_EQ(model->notice(), c.reason) << c.name;
        EXPECT_TRUE(model->collected().empty()) << c.name;
        EXPECT_FALSE(isRemoved(c.node)) << c.name;
        EXPECT_EQ(model->layoutVersion(), version) << c.name;
    }
    // No refusal reaches the change callback, and the ordinary folder is only asked, never
    // collected.
    EXPECT_TRUE(reported.empty());
}

TEST_F(ReportBinTest, CollectTakesTheNodeOutOfTheTotalsAndReportsThePaths) {
    model->setChartHover(hv::SegmentKey::node(docs));
    const DynamicColor colour = model->itemColor(docs); // taken before the node leaves the totals
    model->collect(docs);
    ASSERT_EQ(model->collected().size(), 1u);
    const ReportModel::CollectedItem& item = model->collected()[0];
    EXPECT_EQ(item.id, docs);
    EXPECT_EQ(item.name, "docs");
    EXPECT_EQ(item.path, "/data/proj/docs");
    // docs' 10,000 bytes leave the root, leaving 90,065.
    EXPECT_EQ(item.size, 10'000u);
    EXPECT_EQ(item.color, colour);
    EXPECT_FALSE(item.error);
    EXPECT_TRUE(isRemoved(docs));
    EXPECT_EQ(model->tree().size(root), 90'065u);
    // The hovered node has left the totals, so the chart hover is cleared.
    EXPECT_FALSE(model->chartHover());
    EXPECT_EQ(model->layoutVersion(), 1);
    EXPECT_EQ(reported, (std::vector<std::vector<std::string>>{{"/data/proj/docs"}}));
    EXPECT_TRUE(model->hasCollectedItems());

    // Already in the bin, or inside a folder that is: nothing.
    model->collect(docs);
    // A path inside a folder already in the bin is skipped just like the folder itself.
    model->collectDroppedPath("/data/proj/docs/a.txt");
    EXPECT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(ReportBinTest, CollectingAFolderThatHoldsTwoBinItemsTakesThemBackFirst) {
    model->collect(file);
    model->collect(deep);
    model->collect(y);
    ASSERT_EQ(model->collected().size(), 3u);
    // big holds deep and y.bin, so they leave the bin and get their flags back before big goes in
    // at the end; file.bin keeps its place. The root becomes 100,065 − 80,000 − 1,000 = 19,065.
    model->collect(big);
    ASSERT_EQ(model->collected().size(), 2u);
    EXPECT_EQ(model->collected()[0].id, file);
    EXPECT_EQ(model->collected()[1].id, big);
    EXPECT_EQ(model->collected()[1].size, 80'000u);
    EXPECT_FALSE(isRemoved(deep));
    EXPECT_FALSE(isRemoved(y));
    EXPECT_TRUE(isRemoved(big));
    EXPECT_EQ(model->tree().size(root), 100'065u - 80'000 - 1'000);
    hv::test::expectConsistent(model->tree());
}

TEST_F(ReportBinTest, UncollectPutsTheNodeBackAndIgnoresOthers) {
    model->collect(docs);
    const auto version = model->layoutVersion();
    // Taking out a node not in the bin changes nothing and reports nothing.
    model->uncollect(file);
    EXPECT_EQ(model->layoutVersion(), version);
    EXPECT_EQ(reported.size(), 1u);
    model->uncollect(docs);
    EXPECT_TRUE(model->collected().empty());
    EXPECT_FALSE(isRemoved(docs));
    EXPECT_EQ(model->tree().size(root), 100'065u);
    // The report after the last item leaves is an empty list, not a skipped call.
    EXPECT_EQ(reported.back(), std::vector<std::string>{});
}

TEST_F(ReportBinTest, AnEmptyingWithOneFailureKeepsThatItemWithItsError) {
    model->collect(docs);
    model->collect(file);
    // The fake deleter fails docs with both a text and an error number; the number picks the
    // sentence shown on the failed row.
    fixture.deleter->failures["/data/proj/docs"] = "Permission denied";
    fixture.deleter->errorNumbers["/data/proj/docs"] = EACCES;
    model->startDeletion(DeletionMode::permanent);
    // The countdown phase records the wall and monotonic times it started, along with the mode.
    EXPECT_EQ(
        model->deletionPhase(),
        Phase::countdown(fixture.clock->wallNow(), fixture.clock->monotonicNow(), DeletionMode::permanent));
    EXPECT_TRUE(model->isDeleting());
    // During the countdown, collect, uncollect and a second startDeletion are all ignored without
    // a notice.
    model->collect(big); // nothing during the countdown
    model->uncollect(file);
    model->startDeletion(DeletionMode::permanent);
    EXPECT_EQ(model->collected().size(), 2u);
    EXPECT_FALSE(model->notice());

    fixture.scheduler->advance(3s);
    EXPECT_EQ(model->deletionPhase(), Phase::deleting(0, 2, DeletionMode::permanent));
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return model->deletionPhase().is(Phase::Case::finished); }));
    // Finished holds freed bytes 1,000, one failure, one removed, none already gone, and the mode.
    EXPECT_EQ(model->deletionPhase(), Phase::finished({1'000, 1, 1, 0, DeletionMode::permanent}));
    ASSERT_EQ(fixture.deleter->calls.size(), 1u);
    // One deleter call receives every item, in bin order.
    EXPECT_EQ(fixture.deleter->calls[0].paths,
              (std::vector<std::string>{"/data/proj/docs", "/data/proj/file.bin"}));
    EXPECT_EQ(fixture.deleter->calls[0].mode, DeletionMode::permanent);
    ASSERT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(model->collected()[0].id, docs);
    EXPECT_EQ(model->collected()[0].error, "You don't have permission to delete it or something inside it.");
    EXPECT_EQ(deleted, std::vector<uint64_t>{1'000});
    EXPECT_EQ(model->notice(), "1 item couldn't be removed.");
    EXPECT_TRUE(isRemoved(file)) << "a deleted item's node stays out of the totals";
    // Two collects gave two reports; the emptying adds none, telling its result through onDeleted.
    EXPECT_EQ(reported.size(), 2u) << "an emptying reports through onDeleted only";

    // Collecting after the emptying starts over; uncollecting keeps the finished phase.
    model->uncollect(docs);
    EXPECT_TRUE(model->deletionPhase().is(Phase::Case::finished));
    model->collect(docs);
    EXPECT_EQ(model->deletionPhase(), Phase::idle());
}

// What an emptying counts as recovered and what the panel says after it, by mode and by what became of the
// items: a move to the Trash frees nothing (the disk still holds it), and an emptying that removed nothing
// says so, whether the items failed or were already gone.
TEST_F(ReportBinTest, WhatAnEmptyingCountsAndSaysByModeAndOutcome) {
    const auto trash = DeletionMode::moveToTrash;
    const auto permanent = DeletionMode::permanent;
    const auto notThere = hv::DeletionResult::notThere;
    const auto changed = hv::DeletionResult::changed;
    struct Case {
        const char* name;
        std::vector<const char*> collected;
        DeletionMode mode;
        std::map<std::string, hv::DeletionResult> results;
        std::map<std::string, int> failures; // error numbers
        ReportModel::DeletionPhase::Emptied emptied;
        uint64_t recovered;
        std::optional<QString> notice;
        const char* title;
        const char* caption;
    };
    // A move to the Trash recovers 0 even though the phase counts its bytes. Items already gone
    // add no bytes and get their own title when nothing else happened. Items that changed count as
    // failures; when all failures are changes the notice names them, and one refused alongside
    // them brings back the plain count. The title returns to the bin's count while failed items
    // remain.
    const Case cases[] = {
        {"moved to the Trash",
         {"docs", "file.bin"},
         trash,
         {},
         {},
         {11'000, 0, 2, 0, trash},
         0,
         std::nullopt,
         "Done!",
         "You've moved 11 KB to the Trash."},
        {"deleted for good",
         {"docs", "file.bin"},
         permanent,
         {},
         {},
         {11'000, 0, 2, 0, permanent},
         11'000,
         std::nullopt,
         "Done!",
         "You've freed up 11 KB."},
        {"the only item already gone",
         {"docs"},
         trash,
         {{"/data/proj/docs", notThere}},
         {},
         {0, 0, 0, 1, trash},
         0,
         std::nullopt,
         "Nothing was removed",
         "1 item was already gone from the disk."},
        {"one of two already gone",
         {"docs", "file.bin"},
         permanent,
         {{"/data/proj/docs", notThere}},
         {},
         {1'000, 0, 1, 1, permanent},
         1'000,
         "1 item in the Waste bin was no longer there.",
         "Done!",
         "You've freed up 1 KB. 1 item in the Waste bin was no longer there."},
        {"the only item refused",
         {"docs"},
         trash,
         {},
         {{"/data/proj/docs", EACCES}},
         {0, 1, 0, 0, trash},
         0,
         "1 item couldn't be removed.",
         "Waste bin · 1 item",
         "1 item couldn't be removed."},
        {"both refused",
         {"docs", "file.bin"},
         permanent,
         {},
         {{"/data/proj/docs", EROFS}, {"/data/proj/file.bin", EROFS}},
         {0, 2, 0, 0, permanent},
         0,
         "2 items couldn't be removed.",
         "Waste bin · 2 items",
         "2 items couldn't be removed."},
        // An item that is another object now was not refused: the notice says what happened to it.
        {"the only item changed",
         {"docs"},
         permanent,
         {{"/data/proj/docs", changed}},
         {},
         {0, 1, 0, 0, permanent},
         0,
         "“\u2068docs\u2069” changed on disk after it went into the Waste bin, so nothing of it was removed. "
         "Put it in "
         "again to delete it as it is now.",
         "Waste bin · 1 item",
         "“\u2068docs\u2069” changed on disk after it went into the Waste bin, so nothing of it was removed. "
         "Put it in "
         "again to delete it as it is now."},
        {"both changed",
         {"docs", "file.bin"},
         trash,
         {{"/data/proj/docs", changed}, {"/data/proj/file.bin", changed}},
         {},
         {0, 2, 0, 0, trash},
         0,
         "2 items changed on disk after they went into the Waste bin, so nothing of them was removed. Put "
         "them in again to delete them as they are now.",
         "Waste bin · 2 items",
         "2 items changed on disk after they went into the Waste bin, so nothing of them was removed. Put "
         "them in again to delete them as they are now."},
        {"one changed, one refused",
         {"docs", "file.bin"},
         permanent,
         {{"/data/proj/docs", changed}},
         {{"/data/proj/file.bin", EROFS}},
         {0, 2, 0, 0, permanent},
         0,
         "2 items couldn't be removed.",
         "Waste bin · 2 items",
         "2 items couldn't be removed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case so the deleter's results and failures never mix between cases.
        hvtest::ReportFixture fixture;
        auto m = fixture.folderReport();
        std::vector<uint64_t> recovered;
        m->setOnDeleted([&](uint64_t bytes) { recovered.push_back(bytes); });
        for (const char* item : c.collected)
            m->collect(at(*m, item));
        fixture.deleter->results = c.results;
        for (const auto& [path, number] : c.failures) {
            // Failures need the system text and the number together, as the real deleter reports
            // them.
            fixture.deleter->failures[path] = hv::errnoText(number);
            fixture.deleter->errorNumbers[path] = number;
        }
        m->startDeletion(c.mode);
        fixture.scheduler->advance(3s);
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return m->deletionPhase().is(Phase::Case::finished); }));
        EXPECT_EQ(m->deletionPhase(), Phase::finished(c.emptied));
        EXPECT_EQ(recovered, std::vector<uint64_t>{c.recovered});
        EXPECT_EQ(m->notice(), c.notice);
        const hv::CollectorLook look =
            hv::CollectorLook::make(hv::CollectorLook::inputs(*m, false, false, c.mode));
        EXPECT_EQ(hv::CollectorLook::plain(look.title), QString::fromUtf8(c.title));
        EXPECT_EQ(hv::CollectorLook::plain(look.caption), QString::fromUtf8(c.caption));
    }
}

// A failed row's tooltip is a sentence: the engine's own as it is, and in place of the system's bare text
// for an error number, what it means for the item.
TEST(ReportBinFailureText, TheSystemsBareTextBecomesASentence) {
    const auto trash = DeletionMode::moveToTrash;
    const auto permanent = DeletionMode::permanent;
    const std::string own =
        "“box” is protected by the administrator (immutable or append-only) and was left in place.";
    struct Case {
        int number;
        std::string error;
        DeletionMode mode;
        const char* text;
    };
    // An error number of 0 passes the engine's own sentence through. Known numbers become a
    // sentence that can depend on the mode, as EACCES does. An unlisted one such as ELOOP quotes
    // the system's text inside a generic sentence.
    const Case cases[] = {
        {0, own, permanent, own.c_str()},
        {EACCES, hv::errnoText(EACCES), trash, "You don't have permission to move it to the Trash."},
        {EACCES, hv::errnoText(EACCES), permanent,
         "You don't have permission to delete it or something inside it."},
        {EPERM, hv::errnoText(EPERM), permanent,
         "You don't have permission to delete it or something inside it."},
        {EROFS, hv::errnoText(EROFS), trash, "Its disk is read-only."},
        {EBUSY, hv::errnoText(EBUSY), trash, "It is in use by the system."},
        {ENOSPC, hv::errnoText(ENOSPC), trash, "The disk is full."},
        {EIO, hv::errnoText(EIO), permanent, "The disk reported an error."},
        {ENOMEM, hv::errnoText(ENOMEM), permanent, "There wasn't enough memory to remove it."},
        {ELOOP, "Too many levels of symbolic links", permanent,
         "It couldn't be removed: the system reports “Too many levels of symbolic links”."},
    };
    for (const Case& c : cases) {
        hv::DeletionOutcome outcome{"/data/proj/box", c.error, hv::DeletionResult::failed};
        outcome.errorNumber = c.number;
        EXPECT_EQ(ReportModel::failureText(outcome, c.mode), QString::fromUtf8(c.text)) << c.error;
    }
}

TEST_F(ReportBinTest, OutcomesThatDoNotMatchTheItemsFreeNothingUnmatched) {
    struct Case {
        const char* name;
        int extra;
        uint64_t freed;
        int64_t failures;
    };
    // With one outcome short, only docs is matched: 10,000 counted, and file.bin stays in the bin
    // as a failure with an error. An extra outcome is ignored, giving 11,000 and no failures.
    const Case cases[] = {{"one outcome short", -1, 10'000, 1}, {"one outcome too many", 1, 11'000, 0}};
    for (const Case& c : cases) {
        auto m = fixture.folderReport();
        fixture.deleter->extraOutcomes = c.extra;
        std::vector<uint64_t> freed;
        m->setOnDeleted([&](uint64_t bytes) { freed.push_back(bytes); });
        m->collect(at(*m, "docs"));
        m->collect(at(*m, "file.bin"));
        m->startDeletion(DeletionMode::moveToTrash);
        fixture.scheduler->advance(3s);
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return m->deletionPhase().is(Phase::Case::finished); }));
        EXPECT_EQ(m->deletionPhase(),
                  Phase::finished({c.freed, c.failures, 2 - c.failures, 0, DeletionMode::moveToTrash}))
            << c.name;
        // Both cases use the Trash, so whatever the phase counts, onDeleted gets 0.
        EXPECT_EQ(freed, std::vector<uint64_t>{0}) << c.name << ": a move to the Trash frees nothing";
        EXPECT_EQ(int64_t(m->collected().size()), c.failures) << c.name;
        if (c.failures) {
            EXPECT_TRUE(m->collected()[0].error) << c.name;
        }
    }
}

TEST_F(ReportBinTest, CountdownCanBeStoppedAndAnEmptyBinDoesNotStart) {
    // An empty bin leaves the phase idle, so there is nothing to cancel.
    model->startDeletion(DeletionMode::moveToTrash);
    EXPECT_EQ(model->deletionPhase(), Phase::idle());
    model->collect(docs);
    model->startDeletion(DeletionMode::moveToTrash);
    fixture.scheduler->advance(2s);
    model->cancelDeletion();
    EXPECT_EQ(model->deletionPhase(), Phase::idle());
    fixture.scheduler->advance(5s);
    // Pumps events so any emptying queued despite the cancel would have reached the deleter.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fixture.deleter->calls.empty());
    EXPECT_EQ(model->collected().size(), 1u);

    emptyBin();
    // Cancelling after an emptying has finished leaves its result shown.
    model->cancelDeletion();
    EXPECT_TRUE(model->deletionPhase().is(Phase::Case::finished));
}

// The countdown runs on the clock the badge's ring reads, which counts time asleep: awake it ends at 3 s
// exactly; a computer that slept through it empties the bin as it wakes, not 3 s of waking time later.
TEST_F(ReportBinTest, TheCountdownCountsTimeAsleep) {
    model->collect(docs);
    model->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(2999ms);
    EXPECT_TRUE(model->deletionPhase().is(Phase::Case::countdown));
    // At 3 s exactly the countdown gives way to deleting, with 0 of 1 done.
    fixture.scheduler->advance(1ms);
    EXPECT_EQ(model->deletionPhase(), Phase::deleting(0, 1, DeletionMode::permanent));
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return model->deletionPhase().is(Phase::Case::finished); }));

    model->collect(file);
    model->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(1s);
    // The clock jumps an hour without any timer firing, as after sleep. The elapsed time reads
    // 3,601 s, and the next tick within 250 ms starts the emptying.
    fixture.clock->advance(1h); // asleep: the clock ran on, no timer did
    EXPECT_DOUBLE_EQ(model->countdownElapsed(), 3600 + 1);
    fixture.scheduler->advance(250ms);
    EXPECT_EQ(model->deletionPhase(), Phase::deleting(0, 1, DeletionMode::permanent));
}

TEST_F(ReportBinTest, ADroppedModelIsLeftAloneByItsTimers) {
    model->collect(docs);
    model->startDeletion(DeletionMode::moveToTrash);
    model->showNotice("soon gone");
    // Dropping the model while the countdown and a notice timer are pending must not let either
    // run against it.
    model.reset();
    fixture.scheduler->advance(5s);
    EXPECT_TRUE(fixture.deleter->calls.empty());
}

TEST_F(ReportBinTest, ASecondNoticeRestartsTheThreeSeconds) {
    QSignalSpy changes(model.get(), &ReportModel::noticeChanged);
    model->showNotice("first");
    fixture.scheduler->advance(2s);
    model->showNotice("second");
    fixture.scheduler->advance(2s);
    EXPECT_EQ(model->notice(), "second");
    fixture.scheduler->advance(1s);
    EXPECT_FALSE(model->notice());
    // Three changes: the first notice, the second, and clearing it 3 s after the second, not after
    // the first.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(ReportBinTest, DroppedPaths) {
    struct Case {
        const char* name;
        std::string root;
        std::string path;
        std::optional<std::string> collected;
        std::optional<QString> notice;
    };
    // Paths match by whole components, so "/data/projects" is outside "/data/proj". A folder
    // scan's own root dropped on the bin is not part of the scan, while a whole-disk scan's "/" is
    // refused as the folder shown. Extra and trailing slashes are folded away before lookup.
    const Case cases[] = {
        {"outside the scan", "/data/proj", "/data/other/x", std::nullopt,
         isolatingNames("“x” isn't part of this scan.")},
        {"a sibling sharing the prefix", "/data/proj", "/data/projects/a", std::nullopt,
         isolatingNames("“a” isn't part of this scan.")},
        {"the scanned folder itself", "/data/proj", "/data/proj", std::nullopt,
         isolatingNames("“proj” isn't part of this scan.")},
        {"doubled and trailing slashes", "/data/proj", "/data/proj//docs/", "/data/proj/docs", std::nullopt},
        {"a file", "/data/proj", "/data/proj/big/y.bin", "/data/proj/big/y.bin", std::nullopt},
        {"newer than the scan", "/data/proj", "/data/proj/docs/new.txt", std::nullopt,
         isolatingNames("“new.txt” wasn't found in the scan. Rescan recommended.")},
        {"the root of a whole-disk scan", "/", "/", std::nullopt,
         isolatingNames("“/” is the folder being shown.")},
        {"below a whole-disk scan", "/", "/docs", "/docs", std::nullopt},
    };
    for (const Case& c : cases) {
        auto m = fixture.folderReport(c.root);
        m->collectDroppedPath(c.path);
        EXPECT_EQ(m->notice(), c.notice) << c.name;
        if (c.collected) {
            ASSERT_EQ(m->collected().size(), 1u) << c.name;
            EXPECT_EQ(m->collected()[0].path, *c.collected) << c.name;
        } else {
            EXPECT_TRUE(m->collected().empty()) << c.name;
        }
    }
}

TEST_F(ReportBinTest, RestoreCollectedKeepsTheTreesOwnPathsAndCountsTheMissing) {
    auto m = fixture.folderReport();
    std::vector<std::vector<std::string>> calls;
    m->setOnCollectionChanged([&](const std::vector<std::string>& paths) { calls.push_back(paths); });
    // Of five paths, only docs (once normalized) and file.bin go in. gone, the protected path and
    // a.txt inside docs are left out and counted together in one notice of three.
    m->restoreCollected({"/data/proj//docs/", "/data/proj/gone", "/data/proj/protected",
                         "/data/proj/docs/a.txt", "/data/proj/file.bin"});
    ASSERT_EQ(m->collected().size(), 2u);
    EXPECT_EQ(m->collected()[0].path, "/data/proj/docs");
    EXPECT_EQ(m->collected()[0].size, 10'000u);
    EXPECT_EQ(m->collected()[1].path, "/data/proj/file.bin");
    EXPECT_EQ(m->tree().size(m->tree().root()), 100'065u - 11'000);
    EXPECT_EQ(m->notice(), "3 items in the Waste bin no longer exist.");
    EXPECT_EQ(m->layoutVersion(), 1);
    // Restoring does not report back through the change callback.
    EXPECT_TRUE(calls.empty());

    auto empty = fixture.folderReport();
    empty->restoreCollected({});
    EXPECT_EQ(empty->layoutVersion(), 1);
    EXPECT_FALSE(empty->notice());
}

// A saved scan is older than the disk: what was deleted since is not offered for deleting again, for a bin
// checked at once and for one checked in the background alike.
TEST_F(ReportBinTest, RestoreCollectedLeavesOutWhatIsGoneFromDisk) {
    using Spec = hv::test::Spec;
    // Run once below diskCheckLimit and once above it. The disk check then may run in the
    // background, so the test waits for the notice in both runs.
    for (const size_t files : {size_t(3), ReportModel::diskCheckLimit + 8}) {
        SCOPED_TRACE(files);
        std::vector<Spec> children;
        std::vector<std::string> paths;
        for (size_t i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i);
            children.push_back(Spec::file(name, 100));
            paths.push_back("/data/many/" + name);
        }
        paths.push_back("/data/many/never-scanned");
        *fixture.goneFromDisk = {"/data/many/f0", "/data/many/f2"};
        auto m = fixture.folderReport("/data/many", Spec::dir("", children));
        m->restoreCollected(paths);
        ASSERT_TRUE(hvtest::processEventsUntil([&] { return m->notice().has_value(); }));
        // f0, f2 and the never-scanned path make three.
        EXPECT_EQ(m->notice(), "3 items in the Waste bin no longer exist.");
        std::vector<std::string> binned;
        for (const ReportModel::CollectedItem& item : m->collected())
            binned.push_back(item.path);
        std::vector<std::string> expected(paths.begin(), paths.end() - 1);
        std::erase_if(expected, [&](const std::string& p) { return fixture.goneFromDisk->contains(p); });
        EXPECT_EQ(binned, expected);
        const hv::FileTree& tree = m->tree();
        EXPECT_FALSE(tree.flags(at(*m, "f0")).contains(NodeFlags::removed));
        // With 3 files, only f1's 100 bytes leave the 300 total. With many, every file but f0 and
        // f2 leaves. Both runs end at 200.
        EXPECT_EQ(tree.size(tree.root()), 200u) << "what is gone stays in the tree as the scan saw it";
    }
}

TEST_F(ReportBinTest, AnInvalidNodeRefChangesNothing) {
    // Detached: a refresh the model was not told about dropped b.txt.
    const NodeRef bTxt = at(*model, "docs/b.txt");
    hv::DirectoryEntry a;
    a.name = "a.txt";
    a.size = 8000;
    // The tree drops b.txt while the model is never told, so bTxt becomes a ref to a node the tree
    // no longer holds.
    const hv::RefreshResult refresh = model->tree().applyListing(hv::DirectoryListing{{a}, true}, docs);
    ASSERT_EQ(refresh.dropped, std::vector<NodeRef>{bTxt});
    // A non-empty bin makes the later comparison of collected() meaningful.
    model->collect(file);
    const uint64_t rootSize = model->tree().size(root);
    struct Case {
        const char* name;
        NodeRef ref;
    };
    const Case cases[] = {{"out of range", NodeRef(0, 999'999)},
                          {"detached", bTxt},
                          {"from an older tree's arena", NodeRef(7, 0)},
                          {"none", NodeRef::none()}};
    // Every operation on a bad ref must change nothing: no version bump, bin change, navigation,
    // back entry, size change, notice or terminal launch. None of them is refused either.
    for (const Case& c : cases) {
        const auto version = model->layoutVersion();
        const auto items = model->collected();
        model->collect(c.ref);
        model->uncollect(c.ref);
        model->navigate(c.ref, std::nullopt, true);
        model->navigate(big, c.ref, true);
        model->openInTerminal(c.ref);
        EXPECT_FALSE(model->refusal(c.ref)) << c.name;
        EXPECT_EQ(model->layoutVersion(), version) << c.name;
        EXPECT_EQ(model->collected(), items) << c.name;
        EXPECT_EQ(model->focus(), root) << c.name;
        EXPECT_TRUE(model->backStack().empty()) << c.name;
        EXPECT_EQ(model->tree().size(root), rootSize) << c.name;
        EXPECT_FALSE(model->notice()) << c.name;
    }
    EXPECT_TRUE(fixture.terminal->folders.empty());
}

// Deletes nothing; finishes one item each time the test lets it, and tells how many it has finished.
class SteppingDeleter final : public hv::ItemDeleter {
public:
    // Runs on the emptying's thread and blocks on the semaphore before each item. Each finished
    // item reports its 1-based count and the bytes it freed, if `sizes` has the path.
    [[nodiscard]] std::vector<hv::DeletionOutcome> deleteItems(const std::vector<hv::DeletionItem>& items,
                                                               DeletionMode,
                                                               const ItemFinished& onItemFinished) override {
        std::vector<hv::DeletionOutcome> outcomes;
        for (size_t i = 0; i < items.size(); ++i) {
            m_steps.acquire();
            outcomes.push_back({items[i].path, std::nullopt});
            if (const auto size = sizes.find(items[i].path); size != sizes.end())
                outcomes.back().freedBytes = size->second;
            onItemFinished(i + 1, outcomes.back());
            // Stored after the callback, so once the test sees the count, the model has already
            // been told.
            finished.store(i + 1);
        }
        return outcomes;
    }
    void step() { m_steps.release(); }
    std::atomic<size_t> finished{0};
    /// What each path frees; set before the emptying starts.
    std::map<std::string, uint64_t> sizes;

private:
    // Starts at zero, so no item finishes until step() is called.
    std::counting_semaphore<> m_steps{0};
};

// The panel follows a running emptying item by item, at most once a frame: the phase's done count and the
// size still to go in its caption.
TEST_F(ReportBinTest, AnEmptyingShowsTheItemsItFinishedOnceAFrame) {
    auto deleter = std::make_shared<SteppingDeleter>();
    auto m = fixture.make(hv::Source::forFolder("/data/proj", fixture.icons), "/data/proj",
                          hvtest::ReportFixture::standardTree(), deleter);
    // Copies the standard fake's sizes so items free docs 10,000, file.bin 1,000 and big 80,000, a
    // total of 91,000.
    deleter->sizes = fixture.deleter->sizes;
    for (const char* path : {"docs", "file.bin", "big"})
        m->collect(at(*m, path));
    const auto caption = [&] {
        return hv::CollectorLook::plain(
            hv::CollectorLook::make(hv::CollectorLook::inputs(*m, false, false, DeletionMode::permanent))
                .caption);
    };
    m->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(3s);
    const struct {
        bool finishOne;
        std::chrono::milliseconds wait;
        int64_t done;
        uint64_t toGo;
    } steps[] = {
        {false, 16ms, 0, 91'000}, {true, 15ms, 0, 91'000},   {false, 1ms, 1, 81'000},
        {true, 16ms, 2, 80'000},  {false, 160ms, 2, 80'000},
    };
    size_t finished = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "finished " << finished << ", then " << s.wait.count() << " ms");
        if (s.finishOne) {
            deleter->step();
            ++finished;
            ASSERT_TRUE(hvtest::processEventsUntil([&] { return deleter->finished == finished; }));
        }
        fixture.scheduler->advance(s.wait);
        EXPECT_EQ(m->deletionPhase(), Phase::deleting(s.done, 3, DeletionMode::permanent));
        EXPECT_EQ(caption(), QString::fromStdString(hv::ByteSize::string(s.toGo)) + " to go");
    }
    deleter->step();
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return m->deletionPhase().is(Phase::Case::finished); }));
    EXPECT_EQ(m->deletionPhase(), Phase::finished({91'000, 0, 3, 0, DeletionMode::permanent}));
    // After the last item, the progress timer must stop with no task left pending.
    EXPECT_EQ(fixture.scheduler->pendingCount(), 0) << "no progress timer outlives the emptying";
}

// Tells how far it got inside the first item, then holds on until released: one big folder on its way.
class PartWayDeleter final : public hv::ItemDeleter {
public:
    [[nodiscard]] std::vector<hv::DeletionOutcome> deleteItems(const std::vector<hv::DeletionItem>& items,
                                                               DeletionMode mode,
                                                               const ItemFinished& onItemFinished) override {
        // The model may call either overload; both end in the same blocking path.
        return deleteItems(items, mode, onItemFinished, {});
    }
    [[nodiscard]] std::vector<hv::DeletionOutcome> deleteItems(const std::vector<hv::DeletionItem>&,
                                                               DeletionMode, const ItemFinished&,
                                                               const ItemProgress& onProgress) override {
        // Reports 30,000 bytes gone inside the first item, then blocks, returning no outcomes.
        if (onProgress) onProgress(0, 30'000);
        reported.store(true);
        m_release.acquire();
        return {};
    }
    void release() { m_release.release(); }
    std::atomic<bool> reported{false};

private:
    std::binary_semaphore m_release{0};
};

// The figure to go moves inside one big item, and a quit that cuts the emptying short counts what it freed.
TEST_F(ReportBinTest, ProgressInsideAnItemCountsTowardsWhatIsToGoAndWhatAQuitFreed) {
    auto deleter = std::make_shared<PartWayDeleter>();
    auto m = fixture.make(hv::Source::forFolder("/data/proj", fixture.icons), "/data/proj",
                          hvtest::ReportFixture::standardTree(), deleter);
    std::vector<uint64_t> deleted;
    m->setOnDeleted([&](uint64_t bytes) { deleted.push_back(bytes); });
    for (const char* path : {"big", "docs", "file.bin"})
        m->collect(at(*m, path));
    m->startDeletion(DeletionMode::permanent);
    fixture.scheduler->advance(3s);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return deleter->reported.load(); }));
    fixture.scheduler->advance(16ms);
    EXPECT_EQ(m->deletionPhase(), Phase::deleting(0, 3, DeletionMode::permanent));
    // Items total 91,000; the 30,000 reported inside big leaves 61,000 to go once a frame has
    // passed.
    EXPECT_EQ(m->bytesToGo(), 61'000u);
    m->settleForQuit(3s);
    // Quitting while the deleter still blocks finishes the phase with the partial 30,000 freed and
    // all three items counted as failures.
    EXPECT_EQ(m->deletionPhase(), Phase::finished({30'000, 3, 0, 0, DeletionMode::permanent}));
    EXPECT_EQ(deleted, std::vector<uint64_t>{30'000});
    // Lets the blocked deleter thread return so it can end.
    deleter->release();
}

} // namespace
