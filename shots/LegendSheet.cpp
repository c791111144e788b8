// The report page's legend and hidden-space panel on report models of fakes: a folder's legend, a whole
// volume's legend with a hovered row and its available space, a file previewed from the chart, and the
// hidden-space card (with and without the deep-scan advice) beside its donut, and both right to left.
#include "ShotSheet.h"

#include "report/ReportFixture.h"

#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/Source.h"
#include "report/ui/HiddenSpaceDonut.h"
#include "report/ui/HiddenSpaceLegend.h"
#include "report/ui/LegendView.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using Spec = hv::test::Spec;
// Decimal byte units; GB is signed and MB unsigned, so each product below keeps its constant's
// signedness.
constexpr uint64_t MB = 1'000'000;
constexpr int64_t GB = 1'000'000'000;

// An unnamed root holding nested folders, one empty folder flagged restricted, one folder name
// with &, < and > characters, multi-gigabyte files and five tiny files from 2 MB down to 400 kB,
// e.g. Videos adds up to 18'400 + 2'100 = 20'500 MB.
Spec homeTree() {
    return Spec::dir(
        "",
        {Spec::dir("Videos", {Spec::file("holiday.mkv", 18'400 * MB), Spec::file("talk.mp4", 2'100 * MB)}),
         Spec::dir("Photos", {Spec::dir("2024", {Spec::file("raw.tar", 9'300 * MB)}),
                              Spec::file("album.zip", 3'200 * MB)}),
         Spec::dir("R&D <drafts>", {Spec::file("model.bin", 4'700 * MB)}),
         Spec::dir("Music", {Spec::file("set.flac", 1'900 * MB)}),
         Spec::dir("locked", {}, hv::NodeFlags::restricted), Spec::file("backup.img", 7'000 * MB),
         Spec::file("notes.txt", 512), Spec::file("a", 2 * MB), Spec::file("b", 1 * MB),
         Spec::file("c", 900'000), Spec::file("d", 700'000), Spec::file("e", 400'000)});
}

class LegendSheet : public QWidget {
public:
    LegendSheet() {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(24);

        // Each panel gets its own report built from a fresh copy of the same tree, so a hover set
        // on one model never shows in another.
        auto folder = m_fixture.folderReport("/home/me", homeTree());
        grid->addWidget(framed("Folder", legend(folder), 470), 0, 0, Qt::AlignTop);

        // Every volume report on the sheet takes the same three sizes, so the volume panels differ
        // only by hover, direction or restricted count.
        auto disk = m_fixture.volumeReport("/", "/", 500 * GB, 380 * GB, 392 * GB, homeTree());
        // This hover goes through the list, the one in the next panel through the chart; both name
        // a node by its segment key.
        disk->setListHover(hv::SegmentKey::node(hvtest::at(*disk, "Photos")));
        grid->addWidget(framed("Whole volume, a row hovered", legend(disk), 470), 0, 1, Qt::AlignTop);

        auto preview = m_fixture.folderReport("/home/me", homeTree());
        preview->setChartHover(hv::SegmentKey::node(hvtest::at(*preview, "backup.img")));
        grid->addWidget(framed("A file under the pointer in the chart", legend(preview), 470), 0, 2,
                        Qt::AlignTop);

        auto mirrored = m_fixture.volumeReport("/", "/", 500 * GB, 380 * GB, 392 * GB, homeTree());
        QWidget* rtl = legend(mirrored);
        // The direction is set on the built view before framing, so framed() sizes the mirrored
        // widget like the others.
        rtl->setLayoutDirection(Qt::RightToLeft);
        grid->addWidget(framed("Right to left", rtl, 470), 0, 3, Qt::AlignTop);

        auto hidden = m_fixture.volumeReport("/", "/", 500 * GB, 380 * GB, 392 * GB, homeTree());
        // The restricted count is set on the shared source before any of the four hidden-space
        // widgets below is built from this model.
        hidden->source()->setRestrictedCount(12);
        // The predicate answers false here and true for the two cards further on; only this card
        // gets a deep-scan handler, and it does nothing.
        auto* needs = new hv::HiddenSpaceLegend(hidden, [] { return false; });
        needs->setOnDeepScan([] {});
        grid->addWidget(framed("Hidden space, folders left unread", needs, 360), 1, 0, Qt::AlignTop);
        // The donut reads the same model as the three hidden-space cards beside it.
        auto* donut = new hv::HiddenSpaceDonut(hidden);
        donut->setFixedSize(560, 460);
        grid->addWidget(framed("Donut", donut, 460), 1, 1, Qt::AlignTop);
        auto* system = new hv::HiddenSpaceLegend(hidden, [] { return true; });
        grid->addWidget(framed("Hidden space, full access", system, 360), 1, 2, Qt::AlignTop);
        auto* systemRtl = new hv::HiddenSpaceLegend(hidden, [] { return true; });
        systemRtl->setLayoutDirection(Qt::RightToLeft);
        grid->addWidget(framed("Hidden space, right to left", systemRtl, 360), 1, 3, Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
    }

private:
    // Takes the model by value and moves it into the view; flush() runs once before the view is
    // laid out.
    QWidget* legend(std::shared_ptr<hv::ReportModel> model) {
        auto* view = new hv::LegendView(std::move(model));
        view->flush();
        return view;
    }

    // Stacks a caption, the content and a stretch; content with no minimum width is fixed at 380
    // px, and the box asks for the given height plus 26, e.g. 470 becomes 496.
    static QWidget* framed(const QString& caption, QWidget* content, int height) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* title = new QLabel(caption);
        title->setFont(AppFont::font(13, QFont::DemiBold));
        column->addWidget(title);
        if (content->minimumWidth() == 0) content->setFixedWidth(380);
        column->addWidget(content);
        column->addStretch();
        box->setMinimumHeight(height + 26);
        return box;
    }

    // Builds every report on the sheet, and as a member it lives as long as the widgets that show
    // them.
    hvtest::ReportFixture m_fixture;
};

} // namespace

std::unique_ptr<QWidget> buildLegendSheet() {
    return std::make_unique<LegendSheet>();
}
