/*
 * Tests the sources page: how SourcesView picks between a grid of tiles and a list of rows as the
 * count of sources changes, how the list scrolls, how folder drops are taken, how layout changes
 * fade, and how scan ages tick. Most tests fill the shared model with setSources, build a view
 * over it with the commands from recording(), and check what the view shows or the commands
 * gathered in `calls`. Animations move only when a test sets frameNow and ticks
 * FrameTicker::shared(), and timers only when it advances the harness scheduler, so every step is
 * fixed. A few tests stand alone: the grid's column arithmetic, the usage ring's redraws with an
 * icon provider that counts its drawing, and SourceCommands reaching a recording file manager.
 */
#include "SourcesFixture.h"

#include "archive/SavedScanInfo.h"
#include "fakes/FakeFolderChooser.h"
#include "kit/GlassCard.h"
#include "kit/PillButton.h"
#include "kit/SnapshotFade.h"
#include "kit/SplitButton.h"
#include "look/Theme.h"
#include "platform/FileManagerActions.h"
#include "platform/IconProvider.h"
#include "sources/FavoriteStar.h"
#include "sources/ScanAgeTicker.h"
#include "sources/SourceActionButton.h"
#include "sources/SourceRow.h"
#include "sources/SourceSubtitle.h"
#include "sources/SourceTile.h"
#include "sources/SourcesGrid.h"
#include "sources/SourcesMetrics.h"
#include "sources/SourcesView.h"
#include "sources/ThemedText.h"
#include "sources/UsageRing.h"
#include "sources/VolumesLayoutSwitch.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

using namespace std::chrono_literals;
using hv::Source;

// Adds to SourcesTest a way to replace all of the model's sources in one call and a way to flush
// queued events.
class SourcesViewTest : public SourcesTest {
protected:
    // Volumes come first, then folders, each with a numbered path, so setSources(2, 1) gives
    // /media/v0, /media/v1 and /data/f0; every volume gets the same arguments 100 and 50.
    void setSources(int volumes, int folders) {
        std::vector<std::shared_ptr<Source>> list;
        for (int i = 0; i < volumes; ++i)
            list.push_back(volume("/media/v" + std::to_string(i), 100, 50));
        for (int i = 0; i < folders; ++i)
            list.push_back(folder("/data/f" + std::to_string(i)));
        // Each call replaces the whole list, and a view already built over the model follows it;
        // the tests below rely on that to change counts on a live view.
        model->setSources(list);
    }
    // Processes the pending events once, so layouts and posted updates have happened before a
    // check reads them.
    static void settle() { QCoreApplication::processEvents(); }
};

// Up to three sources show tiles and the layout switch; from four on the view shows rows and hides
// the switch, whatever the layout setting.
TEST_F(SourcesViewTest, LayoutFollowsTheCount) {
    setSources(2, 1);
    hv::SourcesView view(*model, recording());
    view.resize(1000, 600);
    EXPECT_EQ(view.countText(), "2 mounted · 1 folder");
    EXPECT_TRUE(view.showsGrid());
    EXPECT_FALSE(view.layoutSwitch()->isHidden());
    ASSERT_NE(view.grid(), nullptr);
    EXPECT_EQ(view.grid()->tiles().size(), 3u);

    // A fourth source: the list, without the switch.
    setSources(3, 1);
    EXPECT_FALSE(view.showsGrid());
    EXPECT_TRUE(view.layoutSwitch()->isHidden());
    EXPECT_EQ(view.rows().size(), 4u);
    EXPECT_FALSE(view.showsBottomSeparator());

    // At this 600-high page, six rows leave the bottom separator off and seven turn it on.
    setSources(3, 3);
    EXPECT_FALSE(view.showsBottomSeparator());
    setSources(3, 4);
    EXPECT_TRUE(view.showsBottomSeparator());

    // Back below four with the grid setting: tiles again; the list setting keeps the list.
    setSources(1, 0);
    EXPECT_TRUE(view.showsGrid());
    // The layout setting matters only below four sources: set to list, one source shows as one
    // row.
    model->setVolumesLayout(hv::AppModel::VolumesLayout::list);
    EXPECT_FALSE(view.showsGrid());
    EXPECT_EQ(view.rows().size(), 1u);
}

TEST_F(SourcesViewTest, SwitchSetsTheLayout) {
    setSources(1, 0);
    hv::SourcesView view(*model, recording());
    view.resize(800, 420);
    view.show();
    hv::VolumesLayoutSwitch* sw = view.layoutSwitch();
    // segmentRect is static and in the switch's own coordinates, so its centre is a point inside
    // that segment to click on.
    QTest::mouseClick(
        sw, Qt::LeftButton, {},
        hv::VolumesLayoutSwitch::segmentRect(hv::AppModel::VolumesLayout::list).center().toPoint());
    EXPECT_EQ(model->volumesLayout(), hv::AppModel::VolumesLayout::list);
    EXPECT_FALSE(view.showsGrid());
    QTest::mouseClick(
        sw, Qt::LeftButton, {},
        hv::VolumesLayoutSwitch::segmentRect(hv::AppModel::VolumesLayout::grid).center().toPoint());
    EXPECT_TRUE(view.showsGrid());
}

// The three widths pin statusWidth at 228.96, 220 and 400; each row's status column takes that
// value rounded to the nearest pixel, so 228.96 gives a column 229 wide.
TEST_F(SourcesViewTest, StatusColumnFollowsTheListWidth) {
    setSources(4, 0);
    hv::SourcesView view(*model, recording());
    view.show();
    // The list area is the page's width (no vertical scroll bar with four rows in a tall page).
    for (const auto& [width, status] : {std::pair{700, 228.96}, {600, 220.0}, {1300, 400.0}}) {
        view.resize(width, 800);
        // The resize is laid out only once events are processed, so statusWidth is read after
        // settle.
        settle();
        EXPECT_NEAR(view.statusWidth(), status, 1e-9) << width;
        EXPECT_EQ(view.rows()[0]->statusColumn()->width(), int(std::lround(status))) << width;
    }
}

TEST_F(SourcesViewTest, ListOfNRowsInAPageOfNRowsDoesNotScroll) {
    model->setVolumesLayout(hv::AppModel::VolumesLayout::list);
    // The page of n rows shows all n; a seventh row in a page of six scrolls by one row, its gap and the room
    // for its shadow.
    struct Case {
        int sources;
        int pageRows;
        int range;
    };
    // The shadow margin is read from GlassCard, so the expected range follows the card's shadow
    // rather than a fixed number.
    const int shadow = GlassCard::shadowMargins().bottom();
    for (const Case c : {Case{1, 1, 0}, {2, 2, 0}, {4, 4, 0}, {6, 6, 0}, {7, 6, 90 + shadow}}) {
        SCOPED_TRACE(c.sources);
        setSources(c.sources, 0);
        hv::SourcesView view(*model, recording());
        // listPageHeight(n) is the page height that holds n rows, so each case sizes the page to
        // pageRows.
        view.resize(1000, int(hv::SourcesMetrics::listPageHeight(c.pageRows)));
        view.show();
        settle();
        QScrollArea* scroll = view.listScroll();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), c.range);
        // A list that scrolls has only its range checked; the remaining checks hold for lists that
        // fit.
        if (c.range > 0) continue;
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // The last row stands whole above the bottom bar.
        const hv::SourceRow* last = view.rows().back();
        const QRect inPage(last->mapTo(&view, QPoint(0, 0)), last->size());
        // QRect::bottom() is one less than top plus height, so bottom() + 1 is the row's lower
        // edge, which must meet the bottom bar exactly.
        EXPECT_EQ(inPage.bottom() + 1, view.height() - int(hv::SourcesMetrics::bottomBar));
    }
}

// A list taller than its page (a short screen) scrolls with the app's thin bar, never a stock one with arrow
// buttons, and scrolled to its end shows its last row whole above the bottom bar.
TEST_F(SourcesViewTest, AListThatScrollsUsesTheAppsScrollBar) {
    model->setVolumesLayout(hv::AppModel::VolumesLayout::list);
    // Six sources in pages of three, four and five rows, so every case overflows and scrolls.
    for (const int pageRows : {3, 4, 5}) {
        SCOPED_TRACE(pageRows);
        setSources(6, 0);
        hv::SourcesView view(*model, recording());
        view.resize(1000, int(hv::SourcesMetrics::listPageHeight(pageRows)));
        view.show();
        settle();
        QScrollArea* scroll = view.listScroll();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_LE(bar->width(), 10);
        // The option is filled from the bar's own state, so subControlRect computes the layout the
        // style would paint; an empty rectangle for each arrow sub-control means no arrow buttons
        // are drawn.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
        // Scrolled to its maximum, the last row must end at or above the bottom bar and start no
        // higher than the scroll area's top.
        bar->setValue(bar->maximum());
        settle();
        const hv::SourceRow* last = view.rows().back();
        const QRect inPage(last->mapTo(&view, QPoint(0, 0)), last->size());
        EXPECT_LE(inPage.bottom() + 1, view.height() - int(hv::SourcesMetrics::bottomBar));
        EXPECT_GE(inPage.top(), scroll->mapTo(&view, QPoint(0, 0)).y());
    }
}

TEST_F(SourcesViewTest, Drops) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a"), b = dir.filePath("b"), file = dir.filePath("f.txt");
    ASSERT_TRUE(QDir().mkdir(a) && QDir().mkdir(b));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A symbolic link to the folder `a`, used in the last case.
    ASSERT_TRUE(QFile::link(a, dir.filePath("link")));

    std::vector<std::string> added;
    auto add = [&](const std::string& p) { added.push_back(p); };
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    // With two folders dropped, only the first is added, as the expected list with `a` alone
    // shows.
    EXPECT_TRUE(hv::SourcesView::acceptFolderDrop(two, add));
    EXPECT_EQ(added, std::vector<std::string>{a.toStdString()});

    added.clear();
    QMimeData aFile;
    // A file first and a folder second: nothing is added, as the empty list below shows for this
    // case and the next two.
    aFile.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(a)});
    EXPECT_TRUE(hv::SourcesView::acceptFolderDrop(aFile, add));
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/folder/")});
    EXPECT_TRUE(hv::SourcesView::acceptFolderDrop(remote, add));
    QMimeData gone;
    gone.setUrls({QUrl::fromLocalFile(dir.filePath("missing"))});
    EXPECT_TRUE(hv::SourcesView::acceptFolderDrop(gone, add));
    // In these cases acceptFolderDrop returns true whenever the data carries URLs, even when
    // nothing is added; plain text gives false.
    EXPECT_TRUE(added.empty());
    QMimeData text;
    text.setText(a);
    EXPECT_FALSE(hv::SourcesView::acceptFolderDrop(text, add));
    EXPECT_TRUE(added.empty());

    // A link to a folder counts as the folder.
    QMimeData link;
    link.setUrls({QUrl::fromLocalFile(dir.filePath("link"))});
    EXPECT_TRUE(hv::SourcesView::acceptFolderDrop(link, add));
    // The link adds one entry; which path is added is not checked here.
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(SourcesViewTest, DropOnThePageAddsTheFolderAndTheHintFollowsTheDrag) {
    QTemporaryDir dir;
    setSources(1, 0);
    hv::SourcesView view(*model, recording());
    view.resize(800, 420);
    view.show();

    QMimeData text;
    text.setText(QStringLiteral("not a URL"));
    // The events are sent straight to the view with sendEvent, so no real drag takes place; text
    // alone does not mark the page as a drop target.
    QDragEnterEvent textEnter(QPoint(100, 200), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &textEnter);
    EXPECT_FALSE(view.isDropTargeted());

    QMimeData folders;
    folders.setUrls({QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &folders, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(view.isDropTargeted());
    QDropEvent drop(QPointF(100, 200), Qt::CopyAction, &folders, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &drop);
    EXPECT_FALSE(view.isDropTargeted());
    // Events are processed before the model is read, so the drop's effects are in place when the
    // sources are counted.
    settle();
    ASSERT_EQ(model->sources().size(), 2u);
    // The added source's id is the folder's canonical path, not dir.path() as given.
    EXPECT_EQ(model->sources()[1]->id(), QDir(dir.path()).canonicalPath().toStdString());
    // Dropping a folder also starts one scan on the harness's scanner.
    ASSERT_EQ(harness.scans->scanned.size(), 1u);
}

TEST_F(SourcesViewTest, LayoutChangesFade) {
    setSources(3, 0);
    hv::SourcesView view(*model, recording());
    view.resize(1000, 600);
    view.show();
    settle();
    EXPECT_EQ(view.layoutFade(), nullptr);
    // With the speed factor at 1 the durations below apply as written; frameAt times are offsets
    // from 100, which the checks treat as the start of the fade.
    Motion::setSpeedFactor(1);
    hv::VolumesLayoutSwitch* sw = view.layoutSwitch();
    const auto frameAt = [&](double t) {
        frameNow = 100 + t;
        FrameTicker::shared().tick();
    };

    // A fourth source: the tiles' picture fades out over the list (0.25 s, symmetric ease-in-out) and the
    // switch fades out over 0.2 s, then hides.
    setSources(4, 0);
    ASSERT_FALSE(view.showsGrid());
    ASSERT_NE(view.layoutFade(), nullptr);
    EXPECT_DOUBLE_EQ(view.layoutFade()->opacity(), 1);
    EXPECT_FALSE(sw->isHidden());
    frameAt(0.125);
    // 0.125 s is half of the 0.25 s fade, and a symmetric ease-in-out gives 0.5 there.
    EXPECT_NEAR(view.layoutFade()->opacity(), 0.5, 1e-3);
    EXPECT_GT(sw->presence(), 0);
    // The switch is 0.125 of 0.2 s, that is 0.625, into its fade-out, past halfway, so its
    // presence is already below 0.5.
    EXPECT_LT(sw->presence(), 0.5);
    frameAt(0.2);
    EXPECT_TRUE(sw->isHidden());
    EXPECT_GT(view.layoutFade()->opacity(), 0);
    frameAt(0.25);
    // The ended fade goes away through a deferred delete, which is flushed here before
    // layoutFade() is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.layoutFade(), nullptr);

    // Back to three: the switch is there at once and fades in; the list's picture fades over the tiles.
    frameNow = 200;
    setSources(3, 0);
    ASSERT_TRUE(view.showsGrid());
    EXPECT_NE(view.layoutFade(), nullptr);
    EXPECT_FALSE(sw->isHidden());
    EXPECT_DOUBLE_EQ(sw->presence(), 0);
    frameNow = 200.2;
    FrameTicker::shared().tick();
    // At 200.2 the switch's 0.2 s fade-in is over, so presence reaches 1.
    EXPECT_DOUBLE_EQ(sw->presence(), 1);

    // Adding or removing a source without a change of layout cross-fades nothing.
    frameNow = 300;
    // This tick ends the fade begun at 200 and the flush deletes it, so the check below sees only
    // what the change to two sources does.
    FrameTicker::shared().tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setSources(2, 0);
    EXPECT_EQ(view.layoutFade(), nullptr);

    // The switch's thumb fades across with the chosen layout (0.2 s).
    QTest::mouseClick(
        sw, Qt::LeftButton, {},
        hv::VolumesLayoutSwitch::segmentRect(hv::AppModel::VolumesLayout::list).center().toPoint());
    EXPECT_DOUBLE_EQ(sw->thumbPlace(), 0);
    frameNow = 300.1;
    FrameTicker::shared().tick();
    // Halfway through the 0.2 s move, at 300.1, the thumb stands at 0.5.
    EXPECT_NEAR(sw->thumbPlace(), 0.5, 1e-3);
    frameNow = 300.2;
    FrameTicker::shared().tick();
    EXPECT_DOUBLE_EQ(sw->thumbPlace(), 1);
}

TEST_F(SourcesViewTest, ScanAgesMoveOnWhileInSight) {
    // Seven folders with scans saved 30 s ago, in a list that shows the first few rows.
    model->setVolumesLayout(hv::AppModel::VolumesLayout::list);
    std::vector<std::shared_ptr<Source>> list;
    hv::SavedScanInfo saved;
    // The date comes from the harness clock, which the scheduler's advances below move forward.
    saved.date = harness.clock->wallNow() - 30s;
    for (int i = 0; i < 7; ++i) {
        list.push_back(folder("/data/f" + std::to_string(i)));
        list.back()->setSavedInfo(saved);
    }
    model->setSources(list);
    hv::SourcesView view(*model, recording());
    view.resize(1000, 420);
    view.show();
    settle();
    const auto age = [&](size_t row) { return view.rows()[row]->subtitle()->subtitle().age; };
    EXPECT_EQ(age(0), "");
    // One tick, at the moment the age first shows: it shows in the rows in sight only.
    EXPECT_EQ(view.ageTicker()->pendingDelay(), 30'001ms);
    harness.scheduler->advance(30'001ms);
    EXPECT_EQ(age(0), " · scanned 1 minute ago");
    // Row 6 lies below the 420-high page, so it keeps its empty age.
    EXPECT_EQ(age(6), "");
    harness.scheduler->advance(60s);
    EXPECT_EQ(age(0), " · scanned 2 minutes ago");
    // A row that comes into sight is brought up to date.
    auto* scroll = view.findChild<QScrollArea*>();
    // Scrolling row 6 into sight updates it at once, without advancing the scheduler.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(age(6), " · scanned 2 minutes ago");

    // An hour on, a tick waits at most a minute (a suspend or a new wall-clock time is caught up with).
    harness.scheduler->advance(1h);
    EXPECT_EQ(age(6), " · scanned 1 hour ago");
    EXPECT_EQ(view.ageTicker()->pendingDelay(), hv::ScanAgeTicker::longestWait);

    // A hidden page keeps no tick.
    view.hide();
    EXPECT_EQ(view.ageTicker()->pendingDelay(), std::nullopt);
    harness.scheduler->advance(2h);
    EXPECT_EQ(age(6), " · scanned 1 hour ago");
    view.show();
    settle();
    // Shown again, the page brings its rows up to date at once; the scan is now three hours old.
    EXPECT_EQ(age(6), " · scanned 3 hours ago");
}

TEST(SourcesGrid, Columns) {
    const auto none = hv::SourcesGrid::columns(500, 0);
    ASSERT_EQ(none.size(), 1u);
    // With no tiles the width 500 gives one cell of 452, 24 on each side, and 290 high.
    EXPECT_EQ(none[0], QRectF(24, 0, 452, 290));
    // The width is four cells of 316, 48 of side margins and three gaps of 1, that is 1315; the
    // count 3 gives four cells, one more than the count, each 317 apart.
    const auto three = hv::SourcesGrid::columns(4 * 316 + 48 + 3, 3);
    ASSERT_EQ(three.size(), 4u);
    for (size_t i = 0; i < three.size(); ++i) {
        EXPECT_DOUBLE_EQ(three[i].width(), 316);
        EXPECT_DOUBLE_EQ(three[i].left(), 24 + i * 317.0);
    }
}

TEST_F(SourcesViewTest, TilesAndRowsDispatchAndOfferTheStarOnlyOnFolders) {
    setSources(1, 1);
    hv::SourcesView view(*model, recording());
    view.resize(1000, 420);
    view.show();
    const auto& tiles = view.grid()->tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0]->star(), nullptr);
    ASSERT_NE(tiles[1]->star(), nullptr);

    Source& v = *model->sources()[0];
    // An idle volume without results: a click starts a scan.
    QTest::mouseClick(tiles[0], Qt::LeftButton, {}, QPoint(20, 200));
    settle();
    v.setState(Source::State::scanning());
    // A click while it scans adds no call, as the expected list shows.
    QTest::mouseClick(tiles[0], Qt::LeftButton, {}, QPoint(20, 200));
    settle();
    v.setState(Source::State::idle());
    // Even an empty SavedScanInfo makes the source one with results: the next click opens its
    // report.
    v.setSavedInfo(hv::SavedScanInfo{});
    QTest::mouseClick(tiles[0], Qt::LeftButton, {}, QPoint(20, 200));
    settle();
    tiles[1]->star()->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"scan /media/v0", "openReport /media/v0",
                                               "toggleFavorite /data/f0"}));

    calls.clear();
    model->setVolumesLayout(hv::AppModel::VolumesLayout::list);
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(view.rows()[0]->star(), nullptr);
    EXPECT_NE(view.rows()[1]->star(), nullptr);
    // A double click on the folder's row starts that folder's scan.
    QTest::mouseDClick(view.rows()[1], Qt::LeftButton, {}, QPoint(200, 39));
    settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"scan /data/f0"}));
}

// A folder of a 250-character name: every menu of its tile and row cuts the name in its middle, as the
// chart's menu does, and opens where it was asked for (a screen-wide menu would be pushed to the screen's
// left edge).
TEST_F(SourcesViewTest, MenusCutALongNameAndOpenAtTheirButton) {
    const QString name = QStringLiteral("Client project archive ") + QString(215, QLatin1Char('x')) +
                         QStringLiteral(" final copy");
    // 23 + 215 + 11 characters make 249.
    ASSERT_EQ(name.size(), 249);
    const std::string path = "/data/" + name.toStdString();
    // Without results the button's menu names the folder in "Close", with a saved scan in "Clear".
    for (const bool saved : {false, true}) {
        auto f = folder(path);
        if (saved) f->setSavedInfo(hv::SavedScanInfo{});
        model->setSources({f});
        hv::SourcesView view(*model, recording());
        view.resize(760, 420);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect screen = view.screen()->availableGeometry();
        const auto expectCut = [&](QMenu* menu, const char* what) {
            SCOPED_TRACE(what);
            ASSERT_NE(menu, nullptr);
            // The menu's width must follow the room given to a name, not the full length of this
            // one.
            EXPECT_LE(menu->width(), int(MenuEntry::nameRoom) + 300)
                << "about a name's room, not the name";
            int named = 0;
            for (QAction* action : menu->actions()) {
                EXPECT_FALSE(action->text().contains(name)) << action->text().toStdString();
                if (action->text().contains(QStringLiteral("Client project")) &&
                    action->text().contains(QStringLiteral("final copy")) &&
                    action->text().contains(QChar(0x2026)))
                    ++named;
            }
            EXPECT_GE(named, 1) << "the name's start and end both stay";
        };
        for (const auto layout : {hv::AppModel::VolumesLayout::grid, hv::AppModel::VolumesLayout::list}) {
            model->setVolumesLayout(layout);
            settle();
            QWidget* card = layout == hv::AppModel::VolumesLayout::grid
                                ? static_cast<QWidget*>(view.grid()->tiles().at(0))
                                : static_cast<QWidget*>(view.rows().at(0));
            const QPoint at(30, 30);
            // The event carries the click point both in the card and on the screen; the menu it
            // opens is found as the application's active popup.
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, card->mapToGlobal(at));
            QApplication::sendEvent(card, &click);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            expectCut(menu, "context menu");
            if (menu) {
                EXPECT_EQ(menu->pos(), card->mapToGlobal(at)) << "at the pointer";
                menu->close();
            }

            auto* split = qobject_cast<SplitButton*>((layout == hv::AppModel::VolumesLayout::grid
                                                          ? view.grid()->tiles().at(0)->actionButton()
                                                          : view.rows().at(0)->actionButton())
                                                         ->button());
            ASSERT_NE(split, nullptr);
            menu = split->popUpMenu();
            expectCut(menu, "button menu");
            if (menu) {
                const QRect capsule =
                    split->capsuleRect().toRect().translated(split->mapToGlobal(QPoint(0, 0)));
                // The menu opens 4 pixels below the capsule's lower edge, bottom() + 1 being that
                // edge.
                EXPECT_EQ(menu->y(), capsule.bottom() + 1 + 4) << "right below its button";
                EXPECT_LE(menu->x(), capsule.left());
                EXPECT_GE(menu->geometry().right(), capsule.left())
                    << "beside its button, not at the screen's edge";
                EXPECT_TRUE(screen.contains(menu->geometry()));
                menu->close();
            }
        }
    }
}

// The button changes kind with the action: a SplitButton to scan, a PillButton to cancel; button()
// is read again after each change of state.
TEST_F(SourcesViewTest, ActionButtonFollowsTheState) {
    auto s = folder("/data/x");
    hv::SourceActionButton button(s, recording(), 104);
    EXPECT_EQ(button.shownAction(), hv::SourceMenus::MainAction::scan);
    EXPECT_NE(qobject_cast<SplitButton*>(button.button()), nullptr);
    s->setState(Source::State::scanning());
    EXPECT_EQ(button.shownAction(), hv::SourceMenus::MainAction::cancel);
    auto* pill = qobject_cast<PillButton*>(button.button());
    ASSERT_NE(pill, nullptr);
    // Clicking the cancel pill records a cancelScan call, the only call this test expects.
    pill->click();
    s->setState(Source::State::idle());
    s->setSavedInfo(hv::SavedScanInfo{});
    EXPECT_EQ(button.shownAction(), hv::SourceMenus::MainAction::view);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancelScan /data/x"}));
}

TEST_F(SourcesViewTest, RowStatusColumn) {
    auto v = volume("/media/v", 1000, 40);
    hv::SourceRow row(v, recording(), 300);
    // The status column shows page 3 for an idle volume, 2 while scanning, 1 after a failure and 0
    // for a folder; with the arguments 1000 and 40 the free label takes the danger colour.
    EXPECT_EQ(row.statusPage(), 3);
    EXPECT_EQ(row.freeLabel()->color(), Theme::danger);
    v->setState(Source::State::scanning());
    EXPECT_EQ(row.statusPage(), 2);
    v->setState(Source::State::failed(QStringLiteral("gone")));
    EXPECT_EQ(row.statusPage(), 1);
    hv::SourceRow folderRow(folder("/data/f"), recording(), 300);
    EXPECT_EQ(folderRow.statusPage(), 0);
}

TEST_F(SourcesViewTest, RingTicksOnlyWhileVisibleAndScanning) {
    auto s = volume("/media/v", 100, 50);
    hv::UsageRing ring(s);
    s->setState(Source::State::scanning());
    // A scanning ring that is not shown runs no band animation.
    EXPECT_FALSE(ring.isAnimatingBand()); // not shown
    ring.show();
    EXPECT_TRUE(ring.isAnimatingBand());
    s->setProgress(0.5);
    // One tick with frameNow moved on makes the ring show progress after setProgress(0.5).
    frameNow += 0.5;
    FrameTicker::shared().tick();
    ASSERT_TRUE(ring.shownProgress());
    ring.hide();
    EXPECT_FALSE(ring.isAnimatingBand());
    ring.show();
    s->setState(Source::State::idle());
    // Going idle stops the band and clears the shown progress, even while the ring is visible.
    EXPECT_FALSE(ring.isAnimatingBand());
    EXPECT_FALSE(ring.shownProgress());
}

// Folder icons that count how often they are drawn.
class CountingIcons final : public hv::IconProvider {
public:
    // Each call wraps a new Engine in a QIcon, which owns it; every engine shares the one counter,
    // which is mutable because icon() is const.
    [[nodiscard]] QIcon icon(const std::string&, Kind) const override { return QIcon(new Engine(&drawn)); }
    mutable int drawn = 0;

private:
    class Engine final : public QIconEngine {
    public:
        explicit Engine(int* drawn) : m_drawn(drawn) {}
        void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
            ++*m_drawn;
            painter->fillRect(rect, Qt::red);
        }
        // Drawing through a pixmap counts too, so either way of drawing adds one.
        QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
            ++*m_drawn;
            QPixmap pixmap(size);
            pixmap.fill(Qt::red);
            return pixmap;
        }
        // A clone counts into the same counter, so copies of the icon add to one total.
        [[nodiscard]] QIconEngine* clone() const override { return new Engine(m_drawn); }

    private:
        int* m_drawn;
    };
};

// While a scan runs the ring is drawn 60 times a second; only its stripes move. The track, the tile with its
// shadow and the icon come from a picture, made again when the appearance changes.
TEST_F(SourcesViewTest, ScanningRingFramesRedrawOnlyWhatMoves) {
    CountingIcons icons;
    auto s = Source::forFolder("/data/f", icons);
    hv::UsageRing ring(s);
    ring.show();
    s->setState(Source::State::scanning());
    // A point 26 pixels left of the frame's centre, whose colour is checked against the icon
    // tile's.
    const QPoint onTile(int(hv::UsageRing::frameSize / 2) - 26, int(hv::UsageRing::frameSize / 2));
    for (const bool dark : {false, true}) {
        // Each change of appearance makes the picture again, so five frames draw the icon exactly
        // once per appearance.
        appearance.setSetting(dark ? AppAppearance::Dark : AppAppearance::Light);
        const int drawnBefore = icons.drawn;
        QImage shown;
        for (int frame = 0; frame < 5; ++frame) {
            frameNow += 1.0 / 60;
            FrameTicker::shared().tick();
            shown = ring.grab().toImage();
        }
        EXPECT_EQ(icons.drawn - drawnBefore, 1) << "dark " << dark;
        EXPECT_EQ(shown.pixelColor(onTile).rgb(), Theme::iconTile.color(dark).rgb()) << "dark " << dark;
    }
}

// Keeps the paths of each showItems and showItemProperties call, one vector per call.
class RecordingFileManager final : public hv::FileManagerActions {
public:
    void showItems(const std::vector<std::string>& paths) override { shown.push_back(paths); }
    void showItemProperties(const std::vector<std::string>& paths) override { properties.push_back(paths); }
    std::vector<std::vector<std::string>> shown, properties;
};

TEST(SourceCommands, RevealAndPropertiesReachTheFileManager) {
    hvtest::ModelHarness harness;
    hv::ModelServices services = harness.services();
    auto fileManager = std::make_shared<RecordingFileManager>();
    services.fileManager = fileManager;
    hv::AppModel model(services);
    // The commands come from the model, which was built with the recording file manager in its
    // services.
    const hv::SourceCommands c = hv::SourceCommands::forModel(model);
    c.reveal("/data/a \"b\"\\c");
    c.showInfo("/data/x");
    // A path holding quotes and a backslash reaches showItems as one element, exactly as given.
    EXPECT_EQ(fileManager->shown, (std::vector<std::vector<std::string>>{{"/data/a \"b\"\\c"}}));
    EXPECT_EQ(fileManager->properties, (std::vector<std::vector<std::string>>{{"/data/x"}}));
}

} // namespace
