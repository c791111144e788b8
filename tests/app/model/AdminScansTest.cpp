/*
 * Checks the model's administrator scans end to end, using a fake launcher in place of the helper.
 * Each test builds a Scanned fixture: a harness, a model, and a folder source that already shows a
 * tree with a chosen number of restricted folders. It then scripts the launcher to answer, fail or
 * hang before calling rescanRestrictedAsAdmin, scanAsAdmin or cancelScan. After waiting for the
 * source's admin activity to clear, the tests compare the tree, counts, saved info, report
 * relayouts, recorded errors and page against numbers derived from the fixture. A quick rescan
 * grafts per-folder answers into the shown tree, while a deep scan replaces that tree with the
 * answer for the source's own path.
 */
#include "TestSupport.h"
#include "fakes/EventWait.h"
#include "fakes/FakeReport.h"
#include "fakes/ModelHarness.h"
#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

#include "delete/ObjectStamp.h"
#include <QDir>
#include <QSignalSpy>

#include <fstream>
#include <gtest/gtest.h>

using hv::AppModel;
using hv::FileTree;
using hv::Source;
using hv::test::Spec;
using hvtest::ModelHarness;
using Outcome = hv::AdminLauncher::Outcome;
using Answer = std::vector<std::pair<std::string, std::shared_ptr<const FileTree>>>;

namespace {

// Shown when the helper exits with status 126; the tests expect this text as the admin error and
// expect nothing to be recorded for it.
const QString notGranted = QStringLiteral("Administrator access was not granted.");

// Creates the folder under the harness's temporary folder and returns its cleaned path, which the
// tests also use as the source id.
std::string makeFolder(ModelHarness& h, const QString& name) {
    QDir(h.folder.path()).mkpath(name);
    return QDir::cleanPath(h.folder.filePath(name)).toStdString();
}

/// A folder tree with a 1000-byte file and `restricted` folders the scan could not open.
std::shared_ptr<FileTree> treeWithRestricted(const std::string& root, int restricted) {
    // The 8-byte buffer holds the letter, three digits and the terminator; with restricted = 120
    // the folders are named d000 to d119, each empty and flagged restricted.
    std::vector<Spec> children{Spec::file("big", 1000)};
    for (int i = 0; i < restricted; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%03d", i);
        children.push_back(Spec::dir(name, {}, hv::NodeFlags::restricted));
    }
    return hv::test::buildTree(root, Spec::dir("root", children));
}

/// What the helper reads in a folder it may open: one 4096-byte file.
std::shared_ptr<const FileTree> readableFolder(const std::string& path) {
    // Each grafted answer therefore adds exactly 4096 bytes, which is why the tests expect growth
    // in multiples of 4096.
    return hv::test::buildTree(path, Spec::dir("x", {Spec::file("f", 4096)}));
}

// Paths come out in the order restrictedNodes yields them; the loop keeps walking past the limit
// but stops adding, so the default keeps every path.
std::vector<std::string> restrictedPaths(const FileTree& tree, size_t limit = SIZE_MAX) {
    std::vector<std::string> paths;
    for (hv::NodeRef node : tree.restrictedNodes())
        if (paths.size() < limit) paths.push_back(tree.pathBytes(node));
    return paths;
}

// The tests read status 0 as success, 126 as a dismissed prompt, and other statuses as failures
// whose standard error is shown.
Outcome exited(int status, std::string error = {}) {
    Outcome outcome;
    outcome.status = status;
    outcome.standardError = std::move(error);
    return outcome;
}

/// A model with a scanned folder source "scanned" showing `tree` (its restricted folders counted).
struct Scanned {
    // Members are destroyed in reverse order, so the harness and its fakes outlive the model, the
    // source and the tree.
    ModelHarness h;
    std::unique_ptr<AppModel> model;
    std::string id;
    std::shared_ptr<Source> source;
    std::shared_ptr<FileTree> tree;

    // Mirrors a finished scan: the folder exists and is added as a source, and then the built tree
    // is handed to showTree as an arrival.
    explicit Scanned(int restricted) {
        model = h.make();
        id = makeFolder(h, "scanned");
        model->addFolder(id);
        source = model->source(id);
        tree = treeWithRestricted(id, restricted);
        // What the report collects is on disk before the scan's start, as a scan would have found it.
        std::ofstream(id + "/big") << "big";
        hv::TreeArrival arrival;
        arrival.recordedSince = hv::ObjectStamp::birthDivide();
        arrival.tree = tree;
        arrival.scanDate = h.clock->wallNow();
        // The count covers every restricted node, but the path list stops at 50; with 120
        // restricted folders the source starts at 120 with 50 paths.
        arrival.restrictedCount = int64_t(tree->restrictedNodes().size());
        arrival.restrictedPaths = restrictedPaths(*tree, 50);
        model->showTree(source, std::move(arrival));
    }
    // The model is reset before waiting on the shared pools, so the background work it started
    // ends while the harness and its folder still exist.
    ~Scanned() {
        model.reset();
        hvtest::waitForSharedPools();
    }

    // Returns false when processEventsUntil gives up, which is why every caller asserts on the
    // result.
    [[nodiscard]] bool waitForAdminEnd() const {
        return hvtest::processEventsUntil([&] { return !source->adminActivity(); });
    }
};

TEST(AdminScans, QuickRescanGraftsWhatTheHelperReadAndRecounts) {
    // All 120 restricted paths are passed to the helper, which answers only the first 50. Root
    // grows by 50 × 4096 = 204800 bytes, 120 − 50 = 70 folders stay restricted, and asked[50]
    // becomes the first remaining path.
    Scanned s(120);
    const uint64_t before = s.tree->size(s.tree->root());
    const std::vector<std::string> asked = restrictedPaths(*s.tree);
    Answer answer;
    for (size_t i = 0; i < 50; ++i)
        answer.emplace_back(asked[i], readableFolder(asked[i]));
    s.h.adminLauncher->answer(answer, exited(0));
    auto report = std::make_shared<hvtest::FakeReport>();
    report->tree = s.tree.get();
    // This hidden count appears at the end of the expected log line.
    report->hidden = 7;
    s.model->reports()[s.id] = report;
    std::vector<std::string> log;
    hv::setLogCapture([&](const std::string& line) { log.push_back(line); });
    // The quick-admin log line is captured while HV_TRACE is present in the environment; it is
    // unset again after the wait.
    qputenv("HV_TRACE", "");

    s.model->rescanRestrictedAsAdmin(s.id);
    // The activity text counts all 120 restricted folders, not the 50 paths the source keeps.
    EXPECT_EQ(s.source->adminActivity(),
              QStringLiteral("Rescanning 120 restricted folders as administrator…"));
    ASSERT_TRUE(s.waitForAdminEnd());
    qunsetenv("HV_TRACE");
    hv::setLogCapture({});

    const auto calls = s.h.adminLauncher->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].elevated);
    EXPECT_EQ(calls[0].paths, asked);
    EXPECT_EQ(calls[0].arguments.size(), 4u); // no fixed sizes
    EXPECT_TRUE(s.source->state().is(Source::State::Case::scanned));
    // The same tree pointer shows that the answers were grafted in place rather than into a new
    // tree.
    EXPECT_EQ(s.source->state().tree(), s.tree);
    EXPECT_EQ(s.tree->size(s.tree->root()), before + 50 * 4096);
    EXPECT_EQ(s.source->restrictedCount(), 70);
    EXPECT_EQ(s.source->restrictedPaths(), restrictedPaths(*s.tree, 50));
    EXPECT_EQ(s.source->restrictedPaths().front(), asked[50]);
    // Exactly one relayout of the held report follows the graft.
    EXPECT_EQ(report->relayouts, 1);
    ASSERT_TRUE(s.source->savedInfo());
    EXPECT_EQ(s.source->savedInfo()->restrictedCount, 70);
    EXPECT_EQ(s.source->adminError(), std::nullopt);
    EXPECT_TRUE(s.h.errors->errors.empty());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "HV quick-admin: 50 entries grafted, 70 still restricted, root now " +
                            std::to_string(before + 50 * 4096) + " bytes, hidden 7"),
              log.end());
    // Verifies that the tree's internal bookkeeping still agrees after the grafts.
    hv::test::expectConsistent(*s.tree);
}

TEST(AdminScans, QuickRescanThatReadNothingStillRecountsRelaysAndSaves) {
    Scanned s(3);
    // An empty answer with status 0: nothing is grafted, yet the report is relaid and the scan is
    // saved again.
    s.h.adminLauncher->answer({}, exited(0));
    auto report = std::make_shared<hvtest::FakeReport>();
    report->tree = s.tree.get();
    s.model->reports()[s.id] = report;
    // Waits for the save queued by showTree, so that its serial serves as a baseline; a larger
    // serial afterwards proves a second save was queued.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return s.model->saveTasks().count(s.id) == 1; }));
    const uint64_t savedBefore = s.model->saveTasks().at(s.id).serial;
    QSignalSpy counted(s.source.get(), &Source::restrictedCountChanged);

    s.model->rescanRestrictedAsAdmin(s.id);
    ASSERT_TRUE(s.waitForAdminEnd());
    // The count stays at 3, so restrictedCountChanged must not fire.
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(s.source->restrictedCount(), 3);
    EXPECT_EQ(s.source->restrictedPaths(), restrictedPaths(*s.tree));
    EXPECT_EQ(report->relayouts, 1);
    ASSERT_EQ(s.model->saveTasks().count(s.id), 1u);
    EXPECT_GT(s.model->saveTasks().at(s.id).serial, savedBefore);
}

TEST(AdminScans, QuickRescanResultIsDroppedWhenTheSourceWasRescannedMeanwhile) {
    Scanned s(3);
    const uint64_t before = s.tree->size(s.tree->root());
    const std::vector<std::string> asked = restrictedPaths(*s.tree);
    s.h.adminLauncher->answer({{asked[0], readableFolder(asked[0])}}, exited(0));

    s.model->rescanRestrictedAsAdmin(s.id);
    // The user scans again while the password prompt is up.
    s.model->rescan(s.id);
    ASSERT_TRUE(s.waitForAdminEnd());
    // The answer for asked[0] would add 4096 bytes and bring the count to 2; the unchanged values
    // show the stale result was dropped without raising an error.
    EXPECT_EQ(s.tree->size(s.tree->root()), before);
    EXPECT_EQ(s.tree->restrictedNodes().size(), 3u);
    EXPECT_EQ(s.source->restrictedCount(), 3);
    EXPECT_EQ(s.source->adminError(), std::nullopt);
}

TEST(AdminScans, StartsAreRefusedWhileAdministratorWorkRunsOrTheSourceScans) {
    Scanned s(3);
    // The hanging launcher keeps the first quick rescan running. The second quick rescan and the
    // deep scan must be refused, which the single recorded call confirms.
    s.h.adminLauncher->hang();
    s.model->rescanRestrictedAsAdmin(s.id);
    s.model->rescanRestrictedAsAdmin(s.id);
    s.model->scanAsAdmin(s.id);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !s.h.adminLauncher->calls().empty(); }));
    // The refused deep scan never moves the source to scanning.
    EXPECT_TRUE(s.source->state().is(Source::State::Case::scanned));
    // Quitting ends the helper that still waits.
    s.model.reset();
    // Waits for the interactive pool so that the ended helper's work has finished before the calls
    // are counted.
    hv::BackgroundPool::interactive().waitForDone();
    EXPECT_EQ(s.h.adminLauncher->calls().size(), 1u);

    Scanned scanning(0);
    // While the source scans, neither kind of admin start sets an activity.
    scanning.source->setState(Source::State::scanning());
    scanning.model->scanAsAdmin(scanning.id);
    scanning.model->rescanRestrictedAsAdmin(scanning.id);
    EXPECT_EQ(scanning.source->adminActivity(), std::nullopt);
    // Nothing restricted: nothing to rescan.
    Scanned clear(0);
    clear.model->rescanRestrictedAsAdmin(clear.id);
    EXPECT_EQ(clear.source->adminActivity(), std::nullopt);
}

TEST(AdminScans, FailuresShowAndOnlyUnexpectedOnesAreRecorded) {
    struct Row {
        const char* name;
        Outcome outcome;
        QString shown;
        bool recorded;
    };
    // Each row runs twice, once as a deep scan and once as a quick rescan. Status 126 shows
    // notGranted and records nothing. Other failures show standard error with its trailing newline
    // dropped and are recorded under a tag naming the kind of scan; mentioning cancelling in that
    // text does not make a failure count as dismissed.
    const Row rows[] = {
        {"prompt dismissed", exited(126), notGranted, false},
        {"a failure that mentions cancelling", exited(1, "HalvenmoorHelper: no access to /srv/cancelled\n"),
         QStringLiteral("HalvenmoorHelper: no access to /srv/cancelled"), true},
        {"not authorised", exited(127, "Not authorized"), QStringLiteral("Not authorized"), true},
    };
    for (const Row& row : rows) {
        for (const bool deep : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (deep ? ", deep scan" : ", quick rescan"));
            Scanned s(3);
            s.h.adminLauncher->fail(row.outcome);
            if (deep)
                s.model->scanAsAdmin(s.id);
            else
                s.model->rescanRestrictedAsAdmin(s.id);
            ASSERT_TRUE(s.waitForAdminEnd());
            EXPECT_EQ(s.source->adminError(), row.shown);
            // A failure leaves the earlier tree, state and restricted count in place.
            EXPECT_TRUE(s.source->state().is(Source::State::Case::scanned));
            EXPECT_EQ(s.source->state().tree(), s.tree);
            EXPECT_EQ(s.source->restrictedCount(), 3);
            ASSERT_EQ(s.h.errors->errors.size(), row.recorded ? 1u : 0u);
            if (row.recorded) {
                EXPECT_EQ(s.h.errors->errors[0].first, row.shown);
                EXPECT_EQ(s.h.errors->errors[0].second,
                          deep ? QStringLiteral("admin-scan") : QStringLiteral("quick-admin-rescan"));
            }
        }
    }
}

TEST(AdminScans, DeepScanReplacesTheTreeAsAScanWould) {
    Scanned s(3);
    // Marked as loaded from a saved scan, so the test can check that a deep scan clears the mark.
    s.source->setFromSavedScan(true);
    s.model->setPage(AppModel::Page::sources());
    // The helper's answer totals 1000 + 4096 = 5096 bytes, with a single restricted folder named
    // locked.
    const std::shared_ptr<const FileTree> fresh = hv::test::buildTree(
        s.id, Spec::dir("root", {Spec::file("big", 1000), Spec::dir("locked", {}, hv::NodeFlags::restricted),
                                 Spec::dir("open", {Spec::file("f", 4096)})}));
    // Only the answer keyed by the source's own path is used; the extra entry does not reach the
    // shown tree.
    s.h.adminLauncher->answer({{s.id, fresh}, {"/ignored", readableFolder("/ignored")}}, exited(0));

    s.model->scanAsAdmin(s.id);
    EXPECT_TRUE(s.source->state().is(Source::State::Case::scanning));
    EXPECT_EQ(s.source->adminActivity(), QStringLiteral("Scanning as administrator…"));
    // Starting a deep scan drops the source's report, as a regular scan does.
    EXPECT_EQ(s.model->reports().count(s.id), 0u);
    ASSERT_TRUE(s.waitForAdminEnd());

    const auto calls = s.h.adminLauncher->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].paths, std::vector<std::string>{s.id});
    EXPECT_EQ(calls[0].arguments.size(), 4u); // a folder has no fixed sizes
    ASSERT_TRUE(s.source->state().is(Source::State::Case::scanned));
    const std::shared_ptr<FileTree> shown = s.source->state().tree();
    EXPECT_NE(shown, s.tree);
    EXPECT_EQ(shown->size(shown->root()), 1000u + 4096u);
    EXPECT_EQ(s.source->restrictedCount(), 1);
    EXPECT_EQ(s.source->restrictedPaths(), std::vector<std::string>{s.id + "/locked"});
    EXPECT_FALSE(s.source->isFromSavedScan());
    EXPECT_EQ(s.source->progress(), 1.0);
    EXPECT_EQ(s.source->adminError(), std::nullopt);
    ASSERT_TRUE(s.source->savedInfo());
    EXPECT_EQ(s.source->savedInfo()->totalBytes, 1000u + 4096u);
    // The sources page was shown: the new report opens.
    EXPECT_EQ(s.model->page(), AppModel::Page::report(s.id));

    // While another source's report is shown, the page stays.
    s.model->setPage(AppModel::Page::report("/elsewhere"));
    s.h.adminLauncher->answer({{s.id, fresh}}, exited(0));
    s.model->scanAsAdmin(s.id);
    ASSERT_TRUE(s.waitForAdminEnd());
    EXPECT_EQ(s.model->page(), AppModel::Page::report("/elsewhere"));
}

TEST(AdminScans, ADismissedDeepScanBringsBackTheTreeWithItsWasteBin) {
    Scanned s(3);
    const auto report = std::dynamic_pointer_cast<hv::ReportModel>(s.model->reportModel(s.source));
    ASSERT_TRUE(report);
    const hv::NodeRef big = hv::test::at(*s.tree, "big");
    // Made up, not scanned: without recorded identities, the file on disk is not told apart from it.
    hv::TreeWriter(*s.tree).setDevice(0);
    // Collecting big takes its bytes out of the tree's size; shownBytes records that reduced
    // total.
    report->collect(big);
    ASSERT_EQ(report->collected().size(), 1u);
    const uint64_t shownBytes = s.tree->size(s.tree->root());
    s.h.adminLauncher->fail(exited(126));

    s.model->scanAsAdmin(s.id);
    // While the deep scan runs, the collected item is held as a path on the source. After the
    // dismissal the report returns and this list is emptied.
    EXPECT_EQ(s.source->pendingCollectedPaths(), std::vector<std::string>{s.id + "/big"});
    ASSERT_TRUE(s.waitForAdminEnd());
    EXPECT_EQ(s.source->state().tree(), s.tree);
    EXPECT_EQ(s.source->adminError(), notGranted);
    EXPECT_TRUE(s.h.errors->errors.empty());
    // The report that holds the bin's items comes back with them; the tree still leaves them out.
    EXPECT_EQ(s.model->reportModel(s.source), report);
    ASSERT_EQ(report->collected().size(), 1u);
    EXPECT_EQ(report->collected().front().id, big);
    EXPECT_TRUE(s.source->pendingCollectedPaths().empty());
    // Restoring the tree does not put the collected file's bytes back.
    EXPECT_EQ(s.tree->size(s.tree->root()), shownBytes);
}

TEST(AdminScans, ADeepScanWithoutResultsFails) {
    Scanned s(3);
    // Status 0 with no answer for the source's path counts as a failure and is recorded under
    // admin-scan.
    s.h.adminLauncher->answer({}, exited(0));
    s.model->scanAsAdmin(s.id);
    ASSERT_TRUE(s.waitForAdminEnd());
    EXPECT_EQ(s.source->state().tree(), s.tree);
    EXPECT_EQ(s.source->adminError(), QStringLiteral("The helper returned no results."));
    ASSERT_EQ(s.h.errors->errors.size(), 1u);
    EXPECT_EQ(s.h.errors->errors[0].second, QStringLiteral("admin-scan"));
}

// A cancel gives back what the source showed before the deep scan, at once, as a dismissed prompt does: the
// scanned tree with its report and Waste bin, or the idle state; the helper's later end changes nothing.
TEST(AdminScans, CancellingADeepScanEndsTheHelperAndGivesBackWhatTheSourceShowed) {
    Scanned s(3);
    const auto report = std::dynamic_pointer_cast<hv::ReportModel>(s.model->reportModel(s.source));
    ASSERT_TRUE(report);
    const hv::NodeRef big = hv::test::at(*s.tree, "big");
    // Made up, not scanned: without recorded identities, the file on disk is not told apart from it.
    hv::TreeWriter(*s.tree).setDevice(0);
    report->collect(big);
    const uint64_t shownBytes = s.tree->size(s.tree->root());

    s.h.adminLauncher->hang();
    s.model->scanAsAdmin(s.id);
    // Waits until the launcher has been called, so that the cancel reaches a running helper.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return s.h.adminLauncher->calls().size() == 1; }));
    s.model->cancelScan(s.id);
    // Checked before the helper ends: the restore happens at cancel time, not when the helper
    // finishes.
    EXPECT_EQ(s.source->state().tree(), s.tree);
    EXPECT_EQ(s.model->reportModel(s.source), report);
    ASSERT_TRUE(s.waitForAdminEnd());
    EXPECT_EQ(s.source->state().tree(), s.tree);
    EXPECT_EQ(s.model->reportModel(s.source), report);
    ASSERT_EQ(report->collected().size(), 1u);
    EXPECT_EQ(report->collected().front().id, big);
    EXPECT_TRUE(s.source->pendingCollectedPaths().empty());
    EXPECT_EQ(s.tree->size(s.tree->root()), shownBytes);
    EXPECT_EQ(s.source->adminError(), std::nullopt);
    EXPECT_TRUE(s.h.errors->errors.empty());

    // From the idle state, back to idle.
    s.model->reports().erase(s.id);
    s.source->setState(Source::State::idle());
    s.model->scanAsAdmin(s.id);
    // The fake launcher's call list keeps the first run, so the second run makes it 2.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return s.h.adminLauncher->calls().size() == 2; }));
    s.model->cancelScan(s.id);
    EXPECT_TRUE(s.source->state().is(Source::State::Case::idle));
    ASSERT_TRUE(s.waitForAdminEnd());
    EXPECT_TRUE(s.source->state().is(Source::State::Case::idle));
    EXPECT_EQ(s.source->adminError(), std::nullopt);
    EXPECT_TRUE(s.h.errors->errors.empty());
}

} // namespace
