#pragma once

#include "chart/ChartGeometry.h"
#include "chart/SunburstView.h"
#include "fakes/ModelHarness.h"
#include "kit/KitFixture.h"
#include "report/ReportFixture.h"
#include "report/ui/ReportView.h"

#include <QCoreApplication>
#include <memory>

// A report page 1000 x 700 (off screen) of the standard report fixture, in an app model of fakes.
class ReportPageTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        app = harness.make();
        report = reports.folderReport();
    }
    void TearDown() override {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitTest::TearDown();
    }
    hv::ReportView& makeView(QSize size = {1000, 700}, Qt::LayoutDirection direction = Qt::LeftToRight) {
        view = std::make_unique<hv::ReportView>(*app, report);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setLayoutDirection(direction);
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    [[nodiscard]] hv::NodeRef at(const std::string& path) const { return hvtest::at(*report, path); }
    // The middle of a segment of the chart's current layout, in the chart's coordinates.
    [[nodiscard]] static QPointF middleOf(const SunburstView& chart, const hv::SunburstSegment& segment) {
        const QSizeF size = chart.size();
        const auto radii = ChartGeometry::ringRadii(segment.depth, ChartGeometry::chartScale(size));
        return ChartGeometry::pointAt(ChartGeometry::chartCenter(size), (segment.start + segment.end) / 2,
                                      (radii.inner + radii.outer) / 2);
    }
    // Lets the chart's opening blossom end, so that it takes input (the chart runs on the app's clock).
    void settleChart() {
        harness.scheduler->advance(std::chrono::milliseconds(2000));
        QCoreApplication::processEvents();
    }

    hvtest::ModelHarness harness;
    hvtest::ReportFixture reports;
    std::unique_ptr<hv::AppModel> app;
    std::shared_ptr<hv::ReportModel> report;
    std::unique_ptr<hv::ReportView> view;
};
