#include "ShellHarness.h"
#include "fakes/EventWait.h"

#include "chart/SunburstView.h"
#include "model/TreeArrival.h"
#include "report/ui/ReportView.h"
#include "shell/RootWidget.h"
#include "shell/WindowController.h"
#include "sources/SourcesView.h"
#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

#include <QPointer>

using hv::AppModel;
using hv::RootWidget;

namespace {

class RootWidgetTest : public hvtest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        model = harness.make();
        model->setVolumesLayout(AppModel::VolumesLayout::list);
    }
    void TearDown() override {
        root.reset();
        ShellTest::TearDown();
    }
    RootWidget& makeRoot() {
        root = std::make_unique<RootWidget>(
            *model, pages, [this] { return updater->isUpdateRequired(); },
            [this] {
                ++hookRuns;
                sizeAtHooks = root->size();
                generationAtHooks = root->windowController().resizeGeneration();
            });
        root->show();
        QCoreApplication::processEvents();
        return *root;
    }
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void addFolder(const std::string& path) {
        auto list = model->sources();
        list.push_back(hv::Source::forFolder(path, *model->services().icons));
        model->setSources(std::move(list));
    }

    hvtest::RecordingPages pages{log};
    std::unique_ptr<RootWidget> root;
    int hookRuns = 0;
    QSize sizeAtHooks;
    qint64 generationAtHooks = -1;
};

} // namespace

TEST_F(RootWidgetTest, FirstSizingIsImmediateAndTheHooksFollowIt) {
    RootWidget& r = makeRoot();
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(generationAtHooks, 1);
    EXPECT_EQ(sizeAtHooks.height(), 254); // a list of one source
    EXPECT_EQ(r.windowController().window(), &r);
    // Showing the window again neither sizes it nor runs the hooks again.
    r.hide();
    r.show();
    settle();
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(r.windowController().resizeGeneration(), 1);
}

TEST_F(RootWidgetTest, ASourceAddedResizesOnlyOnTheSourcesPage) {
    RootWidget& r = makeRoot();
    addFolder("/data");
    settle();
    EXPECT_EQ(r.height(), 344);
    EXPECT_EQ(r.windowController().resizeGeneration(), 2);

    addReportModel("/");
    model->setPage(AppModel::Page::report("/"));
    settle();
    const qint64 generation = r.windowController().resizeGeneration();
    const QSize reportSize = r.size();
    addFolder("/more");
    settle();
    EXPECT_EQ(r.windowController().resizeGeneration(), generation);
    EXPECT_EQ(r.size(), reportSize);
    // Back on the sources page the window takes the size for the count current then.
    model->setPage(AppModel::Page::sources());
    settle();
    EXPECT_EQ(r.height(), 434);
}

TEST_F(RootWidgetTest, PageChoice) {
    RootWidget& r = makeRoot();
    EXPECT_NE(qobject_cast<hv::SourcesView*>(r.page()), nullptr);

    // A report without a report model, or of an id no source has: an empty page, no fallback.
    model->setPage(AppModel::Page::report("/"));
    settle();
    EXPECT_EQ(r.page(), nullptr);
    model->setPage(AppModel::Page::report("/nowhere"));
    settle();
    EXPECT_EQ(r.page(), nullptr);
    EXPECT_TRUE(model->page().isReport());

    addFolder("/data");
    addReportModel("/");
    addReportModel("/data");
    model->setPage(AppModel::Page::report("/"));
    settle();
    auto* first = qobject_cast<hv::ReportView*>(r.page());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->source()->id(), "/");
    QPointer<QWidget> old = first;
    model->setPage(AppModel::Page::report("/data"));
    settle();
    EXPECT_TRUE(old.isNull());
    auto* second = qobject_cast<hv::ReportView*>(r.page());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->source()->id(), "/data");

    // An update required takes every page's place, unless an emptying is running.
    updater->updateRequired = true;
    const auto emptying = addReportModel("/data");
    emptying->collect(hv::test::at(emptying->tree(), "b.bin"));
    emptying->startDeletion(hv::DeletionMode::moveToTrash);
    ASSERT_TRUE(emptying->isDeleting());
    r.refreshPage();
    EXPECT_NE(qobject_cast<hv::ReportView*>(r.page()), nullptr);
    model->reports()["/data"] = std::make_shared<hvtest::FakeReport>();
    r.refreshPage();
    EXPECT_EQ(log.back(), "page: update required");
}

// An update required while the Waste bin counts down keeps the report on screen; the update screen comes up
// as the emptying ends, or as its countdown is stopped, with nothing else changing.
TEST_F(RootWidgetTest, AnUpdateHeldBackByAnEmptyingComesUpWhenTheEmptyingEnds) {
    using Spec = hv::test::Spec;
    using Phase = hv::ReportModel::DeletionPhase;
    RootWidget& r = makeRoot();
    addFolder("/data");
    hv::TreeArrival arrival;
    arrival.tree = hv::test::buildTree("/data", Spec::dir("", {Spec::file("b.bin", 2000)}));
    model->showTree(model->source("/data"), std::move(arrival));
    const auto report =
        std::dynamic_pointer_cast<hv::ReportModel>(model->reportModel(model->source("/data")));
    ASSERT_TRUE(report);
    const auto countDown = [&] {
        updater->updateRequired = false;
        model->setPage(AppModel::Page::report("/data"));
        r.refreshPage();
        settle();
        ASSERT_NE(qobject_cast<hv::ReportView*>(r.page()), nullptr);
        if (report->collected().empty()) report->collect(hv::test::at(report->tree(), "b.bin"));
        report->startDeletion(hv::DeletionMode::permanent);
        // The minimum version arrives: the update service asks for the page to be chosen again.
        updater->updateRequired = true;
        r.refreshPage();
        settle();
        EXPECT_NE(qobject_cast<hv::ReportView*>(r.page()), nullptr);
    };

    countDown();
    report->cancelDeletion();
    settle();
    EXPECT_EQ(log.back(), "page: update required");

    countDown();
    harness.scheduler->advance(std::chrono::seconds(3));
    ASSERT_TRUE(
        hvtest::processEventsUntil([&] { return report->deletionPhase().is(Phase::Case::finished); }));
    settle();
    EXPECT_EQ(log.back(), "page: update required");
}

TEST_F(RootWidgetTest, AFinishedScanShowsItsReportBeforeAnythingAskedForTheReportModel) {
    RootWidget& r = makeRoot();
    addFolder("/data");
    hv::TreeArrival arrival;
    arrival.tree = hv::TreeWriter::newTree("/data", hv::TreeWriter::rootNameOf("/data"));
    model->showTree(model->source("/data"), std::move(arrival));
    model->setPage(AppModel::Page::report("/data"));
    settle();
    auto* page = qobject_cast<hv::ReportView*>(r.page());
    ASSERT_NE(page, nullptr) << "the report model is made when the page first asks for it";
    EXPECT_EQ(page->source()->id(), "/data");
}

TEST_F(RootWidgetTest, ANewReportOfTheSourceOnScreenGoesToItsPageAnotherSourceGetsANewPage) {
    RootWidget& r = makeRoot();
    addFolder("/data");
    addReportModel("/");
    addReportModel("/data");
    model->setPage(AppModel::Page::report("/"));
    settle();
    auto* page = qobject_cast<hv::ReportView*>(r.page());
    ASSERT_NE(page, nullptr);
    page->pinchBy(0.2);
    const std::weak_ptr<hv::ReportModel> previous = page->report();
    // The deep scan is asked for from the hidden-space view.
    page->report()->setShowsHiddenInfo(true);
    ASSERT_FALSE(page->chart().isVisibleTo(page));

    // The source's tree is replaced while its report is on screen (no report for the new tree yet); the root
    // sees it as the source's state changes.
    using Spec = hv::test::Spec;
    model->reports().erase("/");
    hv::TreeArrival arrival;
    arrival.tree = hv::test::buildTree("/", Spec::dir("", {Spec::file("found.bin", 64000)}));
    log.clear();
    model->showTree(model->source("/"), std::move(arrival));
    settle();
    EXPECT_EQ(r.page(), page);
    EXPECT_EQ(log, hvtest::CallLog{"page: new report"});
    EXPECT_EQ(page->report()->sharedTree(), model->source("/")->state().tree());
    EXPECT_EQ(page->chart().chartLayout().focus(), page->report()->tree().root());
    EXPECT_NEAR(page->pinchScale(), 1.07, 1e-9);
    EXPECT_TRUE(previous.expired());
    // The new report starts on its chart.
    EXPECT_TRUE(page->chart().isVisibleTo(page));
    EXPECT_FALSE(page->hiddenSpaceSlot()->isVisibleTo(page));

    // Another source's report is a new page with fresh state.
    QPointer<QWidget> old = page;
    model->setPage(AppModel::Page::report("/data"));
    settle();
    EXPECT_TRUE(old.isNull());
    auto* other = qobject_cast<hv::ReportView*>(r.page());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->source()->id(), "/data");
    EXPECT_EQ(other->pinchScale(), 1);
}

// A deep scan of the source on screen takes its tree away while it runs; its end shows the new tree at once.
TEST_F(RootWidgetTest, ASourceScannedAnewEmptiesItsPageUntilTheNewTreeIsShown) {
    RootWidget& r = makeRoot();
    addReportModel("/");
    model->setPage(AppModel::Page::report("/"));
    settle();
    ASSERT_NE(qobject_cast<hv::ReportView*>(r.page()), nullptr);

    model->reports().erase("/");
    model->source("/")->setState(hv::Source::State::scanning());
    settle();
    EXPECT_EQ(r.page(), nullptr);

    using Spec = hv::test::Spec;
    hv::TreeArrival arrival;
    arrival.tree = hv::test::buildTree("/", Spec::dir("", {Spec::file("found.bin", 64000)}));
    model->showTree(model->source("/"), std::move(arrival));
    settle();
    auto* page = qobject_cast<hv::ReportView*>(r.page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->report()->sharedTree(), model->source("/")->state().tree());
}

TEST_F(RootWidgetTest, NewSizeUnitsRebuildThePageAndKeepTheModel) {
    RootWidget& r = makeRoot();
    addFolder("/data");
    settle();
    QPointer<QWidget> before = r.page();
    const QSize size = r.size();
    const auto sources = model->sources();
    model->setUsesBinarySizes(true);
    // The old page goes only once control is back in the event loop.
    EXPECT_FALSE(before.isNull());
    settle();
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(r.page(), nullptr);
    EXPECT_EQ(model->sources(), sources);
    EXPECT_FALSE(model->page().isReport());
    EXPECT_EQ(r.size(), size);
}
