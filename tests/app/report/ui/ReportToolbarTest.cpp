/*
 * Builds a report page for a source scanned five hours earlier on the fake clock, then checks the
 * spacing of the navigation slot's history, volumes and path-bar capsules, the outdated note's
 * text, and how the page leaves the report. Back first undoes a step of the report's own history
 * before leaving it, while a click on the volumes capsule leaves at once.
 */
#include "ReportPageFixture.h"
#include "report/ui/HistoryButton.h"
#include "report/ui/HistoryButtons.h"
#include "report/ui/OutdatedNote.h"
#include "report/ui/PathBar.h"
#include "report/ui/VolumesButton.h"

#include "kit/ToolbarCapsule.h"
#include "model/Source.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The page's toolbar and note: the pieces in their slots, 10 px between capsules, and each way out of the
// report showing the sources page.
TEST_F(ReportPageTest, TheToolbarLeadsOutOfTheReportAndTheNoteSitsUnderTheChart) {
    // Five hours before the fake clock's wall time, so the note must read "Scanned 5 hours ago".
    report->source()->setScanDate(harness.clock->wallNow() - 5h);
    app->setSources({report->source()});
    app->setUpdatesLive(false);
    // Registers the report under its source id so the report page set next resolves to this model.
    app->reports()[report->source()->id()] = report;
    app->setPage(hv::AppModel::Page::report(report->source()->id()));
    hv::ReportView& page = makeView();

    auto* history = page.navigationSlot()->findChild<hv::HistoryButtons*>();
    auto* volumes = page.navigationSlot()->findChild<hv::VolumesButton*>();
    auto* bar = page.navigationSlot()->findChild<hv::PathBar*>();
    ASSERT_TRUE(history && volumes && bar);
    // capsuleRect is in each widget's own coordinates; translating by pos puts all three in the
    // slot's coordinates so their gaps can be compared.
    const QRectF historyCapsule = history->capsuleRect().translated(history->pos());
    const QRectF volumesCapsule = volumes->capsuleRect().translated(volumes->pos());
    const QRectF barCapsule = bar->capsuleRect().translated(bar->pos());
    EXPECT_EQ(volumesCapsule.left() - historyCapsule.right(), 10);
    EXPECT_EQ(barCapsule.left() - volumesCapsule.right(), 10);
    // Centred in the 52-px strip.
    EXPECT_EQ(history->mapTo(&page, history->capsuleRect().center().toPoint()).y(), 26);

    auto* note = page.noteSlot()->findChild<hv::OutdatedNote*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Scanned 5 hours ago"));
    EXPECT_TRUE(note->isVisible());

    // Opening "big" with history gives back one step inside the report to undo before it leaves.
    report->navigate(at("big"), std::nullopt, true);
    QTest::mouseClick(history->backButton(), Qt::LeftButton);
    EXPECT_TRUE(app->page().isReport()) << "back first walks the report's history";
    QTest::mouseClick(history->backButton(), Qt::LeftButton);
    EXPECT_FALSE(app->page().isReport());

    // The previous click left the report, so the page is set back before trying the volumes
    // capsule.
    app->setPage(hv::AppModel::Page::report(report->source()->id()));
    QTest::mouseClick(volumes, Qt::LeftButton, {}, volumes->capsuleRect().center().toPoint());
    EXPECT_FALSE(app->page().isReport());
}

} // namespace
