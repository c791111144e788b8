// The Waste bin in the report page: synthetic drags between the chart and the panel, as the offscreen
// platform runs no real drag.
#include "ReportPageFixture.h"

#include "kit/PillButton.h"
#include "report/ReportPageGeometry.h"
#include "report/ui/CollectedList.h"
#include "report/ui/CollectedRow.h"
#include "report/ui/CollectorView.h"
#include "report/ui/RunText.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

using hv::SegmentKey;

namespace {

class WasteBinOnPageTest : public ReportPageTest {
protected:
    [[nodiscard]] CollectorView& panel() const {
        auto* found = view->binSlot()->findChild<CollectorView*>();
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Moves the pointer to `at` on the chart, then presses there and drags past the drag distance; returns
    // what the drag that starts carries (a copy: the drag goes away with its data).
    std::unique_ptr<QMimeData> dragFromChart(QPointF at) {
        SunburstView& chart = view->chart();
        QMouseEvent hover(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &hover);
        QMouseEvent press(QEvent::MouseButtonPress, at, chart.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &press);
        const QPointF away = at + QPointF(30, 0);
        QMouseEvent move(QEvent::MouseMove, away, chart.mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &move);
        const QList<QDrag*> drags = chart.findChildren<QDrag*>();
        if (drags.isEmpty()) return nullptr;
        auto copy = std::make_unique<QMimeData>();
        for (const QString& format : drags.back()->mimeData()->formats())
            copy->setData(format, drags.back()->mimeData()->data(format));
        lastChip = drags.back()->pixmap();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return copy;
    }

    // Enters `target` at `at` with `data` and drops it there; whether the drop was taken.
    static bool dropOn(QWidget& target, QPointF at, const QMimeData& data) {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    }

    [[nodiscard]] QPointF panelMiddle() const { return QRectF(panel().cardRect()).center(); }

    QPixmap lastChip;
};

TEST_F(WasteBinOnPageTest, AChartDragDroppedOnThePanelCollectsThatNode) {
    makeView();
    settleChart();
    SunburstView& chart = view->chart();
    ASSERT_TRUE(panel().isVisible());

    // From the chart's centre the drag carries nothing: the panel takes nothing.
    const QPointF centre(chart.width() / 2.0, chart.height() / 2.0);
    std::unique_ptr<QMimeData> nothing = dragFromChart(centre);
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->formats().isEmpty());
    EXPECT_FALSE(dropOn(panel(), panelMiddle(), *nothing));

    const auto docs = chart.chartLayout().segment(SegmentKey::node(at("docs")));
    ASSERT_TRUE(docs);
    std::unique_ptr<QMimeData> data = dragFromChart(middleOf(chart, *docs));
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(lastChip.isNull()) << "the chip follows the pointer";
    EXPECT_TRUE(dropOn(panel(), panelMiddle(), *data));
    QCoreApplication::processEvents();
    EXPECT_EQ(report->collectedPaths(), std::vector<std::string>{"/data/proj/docs"});
    EXPECT_FALSE(chart.chartLayout().segment(SegmentKey::node(at("docs")))) << "the chart lost the folder";
}

TEST_F(WasteBinOnPageTest, ABinRowDroppedOnTheChartUncollects) {
    report->collect(at("docs"));
    makeView();
    settleChart();
    panel().setHovered(true);
    const std::vector<CollectedRow*> rows = panel().list().rows();
    ASSERT_EQ(rows.size(), 1u);
    SunburstView& chart = view->chart();
    const std::unique_ptr<QMimeData> data = rows[0]->dragData();
    // The panel's own payload means nothing to it.
    EXPECT_TRUE(dropOn(panel(), panelMiddle(), *data));
    QCoreApplication::processEvents();
    EXPECT_EQ(report->collected().size(), 1u);

    EXPECT_TRUE(dropOn(chart, QPointF(chart.width() / 2.0, chart.height() / 3.0), *data));
    QCoreApplication::processEvents();
    EXPECT_TRUE(report->collected().empty());
    EXPECT_TRUE(panel().list().rows().empty());
}

TEST_F(WasteBinOnPageTest, ThePanelFollowsTheDeletionSetting) {
    makeView();
    EXPECT_EQ(panel().mode(), app->deletionMode());
    const hv::DeletionMode other = app->deletionMode() == hv::DeletionMode::permanent
                                       ? hv::DeletionMode::moveToTrash
                                       : hv::DeletionMode::permanent;
    app->setDeletionMode(other);
    EXPECT_EQ(panel().mode(), other);
}

// The panel's face is the column's width, so its texts get the room the column gives: in the narrowest
// window (900) and the widest column alike, every title, caption and notice reads whole, the header row
// taking the lines they need, and the buttons stay on the card.
TEST_F(WasteBinOnPageTest, ThePanelTextsFitTheColumn) {
    struct Case {
        const char* what;
        int pageWidth;
        std::vector<std::string> items;
        std::optional<hv::DeletionMode> countdown;
        QString notice;
    };
    const std::vector<std::string> three{"big", "docs", "file.bin"};
    const QString removed =
        QStringLiteral("2 items in the Waste bin were moved or deleted outside Halvenmoor and left it. If "
                       "moved, put them in again where they are now.");
    const Case cases[] = {
        {"narrowest, empty", 1000, {}, std::nullopt, {}},
        {"narrowest window, three items", 900, three, std::nullopt, {}},
        {"narrowest window, one item", 900, {"big"}, std::nullopt, {}},
        {"narrowest window, counting down to the Trash", 900, three, hv::DeletionMode::moveToTrash, {}},
        {"narrowest window, counting down for good", 900, three, hv::DeletionMode::permanent, {}},
        {"narrowest window, a notice", 900, three, std::nullopt, removed},
        {"widest, items", 1400, {"big"}, std::nullopt, {}},
        {"widest, counting down to the Trash", 1400, {"big"}, hv::DeletionMode::moveToTrash, {}},
        {"widest, counting down for good", 1400, {"big"}, hv::DeletionMode::permanent, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report = reports.folderReport();
        makeView({c.pageWidth, 700});
        for (const std::string& item : c.items)
            report->collect(at(item));
        if (c.countdown) report->startDeletion(*c.countdown);
        if (!c.notice.isEmpty()) report->showNotice(c.notice);
        // A text that needs more lines grows the header after the layout pass, and the card in the next one.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        CollectorView& bin = panel();
        const int column = hv::ReportPageGeometry::legendWidth(c.pageWidth);
        EXPECT_EQ(bin.cardRect().width(), column);
        EXPECT_EQ(bin.mapTo(view.get(), bin.cardRect().topLeft()).x(), hv::ReportPageGeometry::columnLeading);
        for (const RunText* text : {&bin.titleText(), &bin.captionText()}) {
            SCOPED_TRACE(text->text().toStdString());
            EXPECT_FALSE(text->isElided());
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "lines cut off below";
        }
        for (const PillButton* button : {&bin.emptyButton(), &bin.stopButton()})
            if (button->isVisible())
                EXPECT_TRUE(
                    bin.cardRect().contains(QRect(button->mapTo(&bin, QPoint(0, 0)), button->size())));
        view.reset();
    }
}

} // namespace
