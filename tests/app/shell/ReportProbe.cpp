// Probes a screenshot of the real app's report page at computed points: the same chart is drawn here from
// a scan of the same folder, at the size and place the app traced, and the colours of ring segments, of the
// centre disc and of the page around the chart must match within a tolerance. A failing probe keeps both
// pictures (probe-failures/ beside this program).
//   hv-report-probe SCREENSHOT FOLDER WIDTHxHEIGHT X,Y dark|light
#include "PixelProbe.h"
#include "fakes/FakeClock.h"
#include "fakes/ManualScheduler.h"

#include "base/ByteSize.h"
#include "chart/ChartGeometry.h"
#include "chart/SunburstView.h"
#include "layout/SunburstSegment.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "model/ScanSettings.h"
#include "model/Source.h"
#include "platform/ThemeIconProvider.h"
#include "report/ReportModel.h"
#include "scan/DiskScanner.h"
#include "tree/FileTree.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: hv-report-probe SCREENSHOT FOLDER WIDTHxHEIGHT X,Y dark|light\n");
        return 64;
    }
    const QImage shot = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const std::string root = hv::DiskScanner::standardizedPath(std::filesystem::absolute(argv[2]).string());
    const QStringList size = QString::fromLocal8Bit(argv[3]).split(QLatin1Char('x'));
    const QStringList at = QString::fromLocal8Bit(argv[4]).split(QLatin1Char(','));
    const bool dark = QString::fromLocal8Bit(argv[5]) == QLatin1String("dark");
    if (shot.isNull() || size.size() != 2 || at.size() != 2) {
        std::fprintf(stderr, "hv-report-probe: unreadable arguments\n");
        return 64;
    }
    const QSize chartSize(size[0].toInt(), size[1].toInt());
    const QPoint origin(at[0].toInt(), at[1].toInt());

    Appearance appearance;
    Appearance::setCurrent(&appearance);
    appearance.setSetting(dark ? AppAppearance::Dark : AppAppearance::Light);
    Motion::setSpeedFactor(0);

    // The report the app shows after its scan: a folder source at the tree's root.
    std::shared_ptr<hv::FileTree> tree = hv::DiskScanner(root, hv::scanSettings(root, 2, {})).run();
    auto clock = std::make_shared<hvtest::FakeClock>();
    auto scheduler = std::make_shared<hvtest::ManualScheduler>(clock.get());
    hv::ThemeIconProvider icons;
    hv::ReportModel report(hv::Source::forFolder(root, icons), tree, hv::ReportServices{scheduler, clock});

    SunburstView chart(*clock, *scheduler);
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    chart.resize(chartSize);
    chart.setTree(tree);
    chart.setLayout(report.layout(), 1);
    chart.setCenter(hv::ByteSize::parts(report.displayedBytes(), hv::ByteSize::defaultBase()),
                    report.centerCaption());
    chart.show();
    scheduler->advance(std::chrono::milliseconds(3000));
    QImage drawn(chartSize, QImage::Format_RGB32);
    drawn.fill(Theme::background.color(dark));
    chart.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);

    // Points well inside their areas: the middle of every ring-1 and ring-2 segment wide enough to hold
    // one, a point of the centre disc away from its text, and the page beside the chart.
    struct Probe {
        QString name;
        QPointF point; // in the chart's coordinates
    };
    std::vector<Probe> probes;
    const QPointF centre = ChartGeometry::chartCenter(QSizeF(chartSize));
    const double scale = ChartGeometry::chartScale(QSizeF(chartSize));
    const auto& layoutRings = report.layout().rings();
    for (size_t ring = 0; ring < std::min<size_t>(layoutRings.size(), 2); ++ring)
        for (const hv::SunburstSegment& segment : layoutRings[ring]) {
            const auto radii = ChartGeometry::ringRadii(segment.depth, scale);
            const double radius = (radii.inner + radii.outer) / 2;
            if (segment.span() * radius < 24) continue;
            const std::string name = segment.node() ? tree->name(*segment.node()) : std::string("group");
            probes.push_back(
                {QStringLiteral("ring %1 %2").arg(segment.depth).arg(QString::fromStdString(name)),
                 ChartGeometry::pointAt(centre, (segment.start + segment.end) / 2, radius)});
        }
    const size_t rings = probes.size();
    const double disc = ChartGeometry::centerRadius * scale * 0.55;
    probes.push_back({QStringLiteral("centre disc"), centre + QPointF(-disc, -disc)});
    probes.push_back({QStringLiteral("page beside the chart"), QPointF(6, 6)});

    int failures = 0;
    for (const Probe& p : probes) {
        const QColor want = hvtest::pixelAt(drawn, p.point);
        const std::string failure =
            hvtest::probe(shot, p.point + origin, want, QStringLiteral("report-e2e ") + p.name, 6);
        std::printf("%-40s at %4.0f,%4.0f want %s: %s\n", qPrintable(p.name), p.point.x() + origin.x(),
                    p.point.y() + origin.y(), qPrintable(want.name()),
                    failure.empty() ? "ok" : failure.c_str());
        if (!failure.empty()) ++failures;
    }
    if (rings == 0) {
        std::printf("no ring segment wide enough to probe\n");
        ++failures;
    }
    if (failures) hvtest::keepPicture(drawn, QStringLiteral("report-e2e expected chart"));
    return failures ? 1 : 0;
}
