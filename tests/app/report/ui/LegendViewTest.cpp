#include "PixelProbe.h"
#include "kit/KitFixture.h"
#include "report/ReportFixture.h"

#include "look/AppFont.h"
#include "look/DisplayP3.h"
#include "report/SizeText.h"
#include "report/SwatchColor.h"
#include "report/ui/CompositionBar.h"
#include "report/ui/LegendHeader.h"
#include "report/ui/LegendView.h"

#include <QContextMenuEvent>
#include <QScrollArea>
#include <QTest>

using hv::LegendContent;
using hv::LegendList;
using hv::LegendView;
using hv::NodeRef;
using hv::SegmentKey;
using hv::SunburstSegment;
using hvtest::at;

namespace {

class LegendViewTest : public KitTest {
protected:
    std::unique_ptr<LegendView> makeView(std::shared_ptr<hv::ReportModel> model) {
        auto view = std::make_unique<LegendView>(std::move(model));
        view->resize(340, 600);
        view->show();
        view->flush();
        return view;
    }

    // The centre of the row of `key`, in list coordinates.
    static QPoint rowCentre(LegendView& view, SegmentKey key) {
        const LegendContent& c = view.content();
        for (size_t i = 0; i < c.rows.size(); ++i)
            if (c.rows[i].segment.key == key) return view.list().rowRect(i).center().toPoint();
        ADD_FAILURE() << "no row for the key";
        return {-1, -1}; // not QPoint(): QTest takes that for the widget's centre
    }

    static void moveTo(QWidget& widget, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }

    static SunburstSegment segmentOfKind(const LegendContent& c, SunburstSegment::Kind kind) {
        for (const LegendContent::Row& row : c.rows)
            if (row.segment.kind == kind) return row.segment;
        ADD_FAILURE() << "no segment of the kind";
        return {};
    }

    hvtest::ReportFixture fixture;
};

TEST_F(LegendViewTest, PointerMovingFromRowToRowLeavesTheLegendHoverOnTheLastRow) {
    auto model = fixture.folderReport();
    auto view = makeView(model);
    const SegmentKey big = SegmentKey::node(at(*model, "big"));
    const SegmentKey docs = SegmentKey::node(at(*model, "docs"));
    LegendList& list = view->list();

    moveTo(list, rowCentre(*view, big));
    EXPECT_EQ(model->listHover(), big);
    moveTo(list, rowCentre(*view, docs));
    EXPECT_EQ(model->listHover(), docs);

    // Another row took the hover before this list saw the pointer leave: leaving does not clear it.
    model->setListHover(big);
    moveTo(list, QPoint(2, 2)); // the list's padding: no row
    EXPECT_EQ(model->listHover(), big);
    moveTo(list, rowCentre(*view, big));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    EXPECT_EQ(model->listHover(), std::nullopt);
}

TEST_F(LegendViewTest, TheLegendFollowsTheChartsHoverAndHighlightsItsRow) {
    auto model = fixture.folderReport();
    auto view = makeView(model);
    const SegmentKey big = SegmentKey::node(at(*model, "big"));
    model->setChartHover(SegmentKey::smaller(at(*model, "small"))); // not a node: still the focus
    QCoreApplication::processEvents();
    EXPECT_EQ(view->header().name(), "proj");
    model->setChartHover(big);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->header().name(), "big");
    EXPECT_FALSE(view->bar().isHidden());
    model->setChartHover(SegmentKey::node(at(*model, "file.bin")));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->header().name(), "file.bin");
    EXPECT_TRUE(view->bar().parentWidget()->isHidden()); // a file has no bar
    EXPECT_TRUE(view->content().rows.empty());
}

// Moving between the focus and a previewed node fades the old content out over 0.12 s (ease-out: past half
// way at half time) while the card's height eases to the new one; a row highlight alone does neither.
TEST_F(LegendViewTest, ANewNodeFadesTheOldContentOutAndEasesTheHeight) {
    auto model = fixture.folderReport();
    auto view = makeView(model);
    Motion::setSpeedFactor(1);
    const int focusHeight = view->sizeHint().height();
    model->setListHover(SegmentKey::node(at(*model, "big")));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->nodeFade(), nullptr);

    const auto settle = [&] {
        m_now += LegendView::nodeChangeSeconds + 0.01;
        FrameTicker::shared().tick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "onto a file" : "back to the focus");
        const int from = view->sizeHint().height();
        model->setChartHover(toFile ? std::optional(SegmentKey::node(at(*model, "file.bin"))) : std::nullopt);
        QCoreApplication::processEvents();
        ASSERT_NE(view->nodeFade(), nullptr);
        EXPECT_EQ(view->nodeFade()->opacity(), 1);
        EXPECT_EQ(view->sizeHint().height(), from);

        m_now += LegendView::nodeChangeSeconds / 2;
        FrameTicker::shared().tick();
        ASSERT_NE(view->nodeFade(), nullptr);
        EXPECT_GT(view->nodeFade()->opacity(), 0);
        EXPECT_LT(view->nodeFade()->opacity(), 0.5);
        const int middle = view->sizeHint().height();

        settle();
        EXPECT_EQ(view->nodeFade(), nullptr);
        const int to = view->sizeHint().height();
        // A file has no bar and no rows: its card is shorter.
        EXPECT_EQ(to < from, toFile);
        EXPECT_GT(middle, std::min(from, to));
        EXPECT_LT(middle, std::max(from, to));
    }
    EXPECT_EQ(view->sizeHint().height(), focusHeight);
}

TEST_F(LegendViewTest, ClickingARowActsByItsKind) {
    auto volume = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000);
    auto volumeView = makeView(volume);
    const SunburstSegment hidden = segmentOfKind(volumeView->content(), SunburstSegment::Kind::hiddenSpace);
    QTest::mouseClick(&volumeView->list(), Qt::LeftButton, {}, rowCentre(*volumeView, hidden.key));
    EXPECT_TRUE(volume->showsHiddenInfo());

    auto model = fixture.folderReport();
    auto view = makeView(model);
    QTest::mouseClick(&view->list(), Qt::LeftButton, {},
                      rowCentre(*view, SegmentKey::node(at(*model, "file.bin"))));
    EXPECT_EQ(model->focus(), model->tree().root());
    EXPECT_TRUE(model->backStack().empty());

    QTest::mouseClick(&view->list(), Qt::LeftButton, {},
                      rowCentre(*view, SegmentKey::node(at(*model, "small"))));
    EXPECT_EQ(model->focus(), at(*model, "small"));
    EXPECT_EQ(model->backStack().size(), 1u);

    view->flush();
    const SunburstSegment group = segmentOfKind(view->content(), SunburstSegment::Kind::smallerObjects);
    QTest::mouseClick(&view->list(), Qt::LeftButton, {}, rowCentre(*view, group.key));
    EXPECT_EQ(model->focus(), at(*model, "small"));
    EXPECT_EQ(model->subsetStart(), group.firstMerged);
    EXPECT_EQ(model->backStack().size(), 2u);
}

TEST_F(LegendViewTest, MenuAndDragAreAskedForNodesOnly) {
    auto model = fixture.folderReport();
    auto view = makeView(model);
    std::vector<std::pair<NodeRef, QPoint>> menus;
    std::vector<NodeRef> drags;
    view->setActions({[&](NodeRef node, QPoint global) { menus.emplace_back(node, global); },
                      [&](NodeRef node) { drags.push_back(node); }});
    LegendList& list = view->list();
    const NodeRef big = at(*model, "big");
    const QPoint bigAt = rowCentre(*view, SegmentKey::node(big));

    QContextMenuEvent menu(QContextMenuEvent::Mouse, bigAt, list.mapToGlobal(bigAt));
    QApplication::sendEvent(&list, &menu);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].first, big);
    EXPECT_EQ(menus[0].second, list.mapToGlobal(bigAt));
    model->navigate(at(*model, "small"), std::nullopt, false);
    view->flush();
    const QPoint groupAt =
        rowCentre(*view, segmentOfKind(view->content(), SunburstSegment::Kind::smallerObjects).key);
    QContextMenuEvent groupMenu(QContextMenuEvent::Mouse, groupAt, list.mapToGlobal(groupAt));
    QApplication::sendEvent(&list, &groupMenu);
    EXPECT_EQ(menus.size(), 1u);
    model->navigate(model->tree().root(), std::nullopt, false);
    view->flush();

    // A press and a move within the drag distance is no drag (and its release is a click).
    const int distance = QApplication::startDragDistance();
    QTest::mousePress(&list, Qt::LeftButton, {}, bigAt);
    QMouseEvent small(QEvent::MouseMove, bigAt + QPoint(distance - 1, 0), list.mapToGlobal(bigAt),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &small);
    EXPECT_TRUE(drags.empty());
    QMouseEvent far(QEvent::MouseMove, bigAt + QPoint(distance + 1, 0), list.mapToGlobal(bigAt), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &far);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0], big);
    // The release after a drag opens nothing.
    QTest::mouseRelease(&list, Qt::LeftButton, {}, bigAt);
    EXPECT_EQ(model->focus(), model->tree().root());
}

TEST_F(LegendViewTest, NamesShowAsTheyAre) {
    using Spec = hv::test::Spec;
    auto model = fixture.folderReport(
        "/data/x",
        Spec::dir("", {Spec::dir("R&D <b>bold<b>", {Spec::file("f", 10)}), Spec::file("&Save", 5)}));
    auto view = makeView(model);
    std::vector<QString> titles;
    for (const LegendContent::Row& row : view->content().rows)
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<QString>{"R&D <b>bold<b>", "&Save"}));
    model->setChartHover(SegmentKey::node(at(*model, "R&D <b>bold<b>")));
    view->flush();
    EXPECT_EQ(view->header().shownName(), "R&D <b>bold<b>");
}

// A long name is cut only as far as the row needs: from the end of the cut title to the percentage, as the
// row is drawn, there is no more than the spacer between them and a character's width. The header cuts the
// hovered name the same way before its summary.
TEST_F(LegendViewTest, ALongNameIsCutOnlyAsFarAsTheRowNeeds) {
    using Spec = hv::test::Spec;
    const std::string longName = "archive-with-a-long-name-v2.tar.gz";
    auto model = fixture.folderReport(
        "/data/x", Spec::dir("", {Spec::file(longName, 3'000'000), Spec::file("b", 2'000'000),
                                  Spec::file("photos-from-the-summer-holiday-2024", 900'000)}));
    auto view = makeView(model);
    LegendList& list = view->list();
    // The horizontal runs of ink across the middle of a row, as (first, last) columns; runs closer than
    // 6 px are one (the letters of a word, the parts of a name).
    const auto inkRuns = [&](size_t index) {
        QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        list.render(&image, {}, {}, QWidget::DrawChildren);
        const QRect row = list.rowRect(index).toRect();
        std::vector<std::pair<int, int>> runs;
        for (int x = row.left(); x <= row.right(); ++x) {
            bool ink = false;
            for (int y = row.top() + 6; y < row.bottom() - 6 && !ink; ++y)
                ink = qAlpha(image.pixel(x, y)) > 60;
            if (!ink) continue;
            if (!runs.empty() && x - runs.back().second <= 6)
                runs.back().second = x;
            else
                runs.emplace_back(x, x);
        }
        return runs;
    };
    for (const int width : {300, 340, 380, 440, 900}) {
        SCOPED_TRACE(width);
        view->resize(width, 600);
        view->flush();
        QCoreApplication::processEvents();
        for (size_t i = 0; i < view->content().rows.size(); ++i) {
            const QString title = view->content().rows[i].title;
            const QString shown = list.shownTitle(i);
            SCOPED_TRACE(shown.toStdString());
            if (shown == title) continue;
            EXPECT_LT(width, 900) << "the whole name fits a wide row";
            // The dot, the title, the percentage, then the size.
            const std::vector<std::pair<int, int>> runs = inkRuns(i);
            ASSERT_GE(runs.size(), 4u);
            EXPECT_LE(runs[2].first - runs[1].second, 10 + 14 + 2)
                << "room left between the cut title and its percentage";
        }
        model->setChartHover(SegmentKey::node(at(*model, longName)));
        view->flush();
        const hv::LegendHeader& header = view->header();
        const QString name = header.shownName();
        const QString whole = QString::fromStdString(longName);
        if (name != whole) {
            const QFontMetricsF bold(AppFont::font(20, QFont::Bold));
            // The room the name has: the header less its sides, the summary and the gap before it.
            const double room = header.width() - 40 -
                                QFontMetricsF(AppFont::font(12)).horizontalAdvance(header.shownSummary()) -
                                10;
            EXPECT_LE(bold.horizontalAdvance(name), room);
            const qsizetype cut = name.indexOf(QChar(0x2026));
            const qsizetype tail = name.size() - cut - 1;
            ASSERT_GE(cut, 0);
            for (const QString& more : {whole.left(cut + 1) + QChar(0x2026) + whole.right(tail),
                                        whole.left(cut) + QChar(0x2026) + whole.right(tail + 1)})
                EXPECT_GT(bold.horizontalAdvance(more), room)
                    << name.toStdString() << " leaves room for " << more.toStdString();
        }
        model->setChartHover(std::nullopt);
        view->flush();
    }
}

TEST_F(LegendViewTest, EverySizeFitsTheSizeColumn) {
    using Spec = hv::test::Spec;
    // Sizes far beyond any disk still get their room (the column widens for them).
    auto model = fixture.folderReport(
        "/data/x",
        Spec::dir("", {Spec::file("huge", uint64_t(9'000'000'000'000'000'000u)), Spec::file("b", 999)}));
    auto view = makeView(model);
    for (const LegendContent::Row& row : view->content().rows)
        EXPECT_LE(hv::SizeText::of(row.segment.size, LegendList::sizePixels).width(),
                  view->list().sizeColumnWidth())
            << row.title.toStdString();
}

TEST_F(LegendViewTest, TheListIsAsTallAsItsRowsAndScrollsBeyond) {
    auto model = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000, 850'000);
    auto view = makeView(model);
    const LegendContent& c = view->content();
    ASSERT_TRUE(c.available);
    // 10 + rows + separator block + two info rows + 12.
    const int expected = int(10 + 28 * c.rows.size() + 21 + 56 + 12);
    EXPECT_EQ(view->list().infoRowCount(), 2);
    EXPECT_EQ(view->list().contentHeight(), expected);
    EXPECT_EQ(view->scrollArea().maximumHeight(), expected);
    view->resize(340, 120);
    QCoreApplication::processEvents();
    EXPECT_LT(view->scrollArea().height(), expected);
}

// With no purgeable space apart (Linux) the list ends in one "Available" row, drawn with its size, and no
// dashed "incl. purgeable" row below it.
TEST_F(LegendViewTest, EqualAvailableFiguresMakeOneRow) {
    auto model = fixture.volumeReport("/mnt/vol", "/mnt/vol", 1'000'000, 800'000);
    auto view = makeView(model);
    const LegendContent& c = view->content();
    ASSERT_TRUE(c.available);
    EXPECT_EQ(view->list().infoRowCount(), 1);
    EXPECT_EQ(view->list().contentHeight(), int(10 + 28 * c.rows.size() + 21 + 28 + 12));
}

// A card at its full height shows every row: the list is not left at a scroll area's own height with the
// rest of the card empty below it.
TEST_F(LegendViewTest, ACardAtItsFullHeightShowsEveryRow) {
    using Spec = hv::test::Spec;
    std::vector<Spec> files;
    for (int i = 0; i < 30; ++i)
        files.push_back(Spec::file("f" + std::to_string(i), 1000 + i));
    auto view = makeView(fixture.folderReport("/data/many", Spec::dir("", std::move(files))));
    const int rows = view->list().contentHeight();
    ASSERT_GT(rows, 600);
    view->resize(340, view->sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->scrollArea().height(), rows);
}

TEST_F(LegendViewTest, RestrictedRowsShowTheLockWithItsTip) {
    using Spec = hv::test::Spec;
    const Spec unreadable{"locked", 4096, hv::NodeFlags::directory | hv::NodeFlags::restricted, {}};
    auto model = fixture.folderReport("/data/x", Spec::dir("", {unreadable, Spec::file("open", 10)}));
    auto view = makeView(model);
    const LegendContent& c = view->content();
    ASSERT_EQ(c.rows.size(), 2u);
    const size_t locked = c.rows[0].title == "locked" ? 0 : 1;
    EXPECT_FALSE(view->list().lockRect(locked).isEmpty());
    EXPECT_TRUE(view->list().lockRect(1 - locked).isEmpty());
    EXPECT_TRUE(view->list().rowRect(locked).contains(view->list().lockRect(locked)));
}

TEST_F(LegendViewTest, TheBarDimsAllButTheHighlightedSegment) {
    auto model = fixture.folderReport();
    auto view = makeView(model);
    hv::CompositionBar& bar = view->bar();
    bar.setLayoutDirection(Qt::LeftToRight);
    const std::vector<SunburstSegment> segments = bar.segments();
    ASSERT_GE(segments.size(), 2u);
    bar.resize(400, 8);
    const double total = double(view->content().barTotal);
    const auto middleOf = [&](size_t i) {
        double x = 0;
        for (size_t k = 0; k < i; ++k)
            x += double(segments[k].size) / total * 400;
        return QPointF(x + 3, 4);
    };
    for (bool dark : {true, false}) {
        setDark(dark);
        bar.setContent(segments, total, segments[0].key);
        const QImage image = render(bar, 1, dark);
        const QColor track = Theme::track.color(dark);
        const QColor first = hv::swatchColor(segments[0]).color(dark);
        const QColor second = hv::swatchColor(segments[1]).resolved(dark).withOpacityScaled(0.45).toQColor();
        EXPECT_EQ(hvtest::probe(image, middleOf(0), first, "bar-highlighted"), "");
        EXPECT_EQ(hvtest::probe(image, middleOf(1), hvtest::over(second, track), "bar-dimmed"), "");
    }
    // A key of another ring dims nothing.
    bar.setContent(segments, total, SegmentKey::node(at(*model, "big/deep")));
    EXPECT_FALSE(bar.effectiveHighlight());
    EXPECT_EQ(bar.dimming(), 0);
}

} // namespace

namespace {

TEST_F(LegendViewTest, RightToLeftMirrorsTheRows) {
    auto model = fixture.folderReport();
    auto view = makeView(model);
    LegendList& list = view->list();
    const LegendContent& c = view->content();
    ASSERT_FALSE(c.rows.empty());
    const QRectF row = list.rowRect(0);
    const QColor dot = hv::swatchColor(c.rows[0].segment).color(true);
    // Whether the first row's dot is drawn on the vertical line x.
    const auto dotOn = [&](const QImage& image, double x) {
        for (double y = row.top(); y < row.bottom(); y += 1)
            if (hvtest::probe(image, QPointF(x, y), dot, "rtl-dot", 12).empty()) return true;
        return false;
    };
    // The dot's centre: list padding 10, row padding 10, the middle of its 16-px frame.
    const double fromEdge = 10 + 10 + 8;
    EXPECT_TRUE(dotOn(render(list, 1, true), fromEdge));
    list.setLayoutDirection(Qt::RightToLeft);
    const QImage rtl = render(list, 1, true);
    EXPECT_TRUE(dotOn(rtl, list.width() - fromEdge));
    EXPECT_FALSE(dotOn(rtl, fromEdge));
}

} // namespace
