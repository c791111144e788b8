// The report toolbar's pieces on reports of fakes: the history buttons (forward off and on, one hovered),
// the Volumes button at rest and hovered, the path bar in full and folded into "…" (with a cut long name),
// its root symbols for each kind of source, a folded toolbar right to left, and the outdated-scan note at
// rest and hovered.
#include "ShotSheet.h"

#include "fakes/FakeVolumeList.h"
#include "fakes/ModelHarness.h"
#include "kit/ToolbarCapsule.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "model/Source.h"
#include "report/ReportFixture.h"
#include "report/ReportModel.h"
#include "report/ui/HistoryButton.h"
#include "report/ui/HistoryButtons.h"
#include "report/ui/OutdatedNote.h"
#include "report/ui/PathBar.h"
#include "report/ui/VolumesButton.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using Spec = hv::test::Spec;

// Sends a bare enter event at the centre, with no real pointer and no leave afterwards, so a
// widget that reacts to entering keeps its hovered look for the render.
void hover(QWidget& w) {
    const QPointF at = QRectF(w.rect()).center();
    QEnterEvent enter(at, at, at);
    QCoreApplication::sendEvent(&w, &enter);
}

// The chain gives the path bar five folders below the root to fold (Projects, 2026, the Client
// folder, the long name, renders), with cut.mov at the end and notes.txt beside Projects.
Spec deepTree() {
    return Spec::dir(
        "", {Spec::dir(
                 "Projects",
                 {Spec::dir("2026",
                            {Spec::dir("Client & Partner <Europe>",
                                       {Spec::dir("A folder with a name far too long to show in full",
                                                  {Spec::dir("renders", {Spec::file("cut.mov", 900)})})})})}),
             Spec::file("notes.txt", 10)});
}

class ToolbarSheet : public QWidget {
public:
    ToolbarSheet() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(18);

        // Three reports of the same tree: top stays at the root, deep moves to the renders folder,
        // and withForward enters Projects and goes back, which leaves it a step of forward
        // history.
        std::shared_ptr<hv::ReportModel> top = m_fixture.folderReport("/home/me/Photos", deepTree());
        std::shared_ptr<hv::ReportModel> deep = m_fixture.folderReport("/home/me/Work", deepTree());
        const std::string focus = "Projects/2026/Client & Partner <Europe>/"
                                  "A folder with a name far too long to show in full/renders";
        deep->navigate(hvtest::at(*deep, focus), std::nullopt, true);
        std::shared_ptr<hv::ReportModel> withForward = m_fixture.folderReport("/home/me/Music", deepTree());
        withForward->navigate(hvtest::at(*withForward, "Projects"), std::nullopt, true);
        withForward->goBack();
        // The bars and buttons are built from references to these reports, so the sheet holds the
        // shared pointers as long as it lives.
        m_reports = {top, deep, withForward};

        // A toolbar as the page lays it out: history, Volumes, path bar, 10 px apart.
        column->addWidget(caption("Toolbar: history (no forward), Volumes, the path in full"));
        // The same deep report at 1400, 620 and 420 wide shows the path bar in full, partly folded
        // and folded down to root, "…" and focus.
        column->addWidget(strip(*deep, 1400, false, false));
        column->addWidget(caption("Narrow: the folders below the root fold into \"…\" outermost first"));
        column->addWidget(strip(*deep, 620, false, false));
        column->addWidget(caption("Narrower still: root, \"…\" and the focus"));
        column->addWidget(strip(*deep, 420, false, false));
        column->addWidget(caption("Forward available, back hovered, Volumes hovered"));
        column->addWidget(strip(*withForward, 700, true, true));
        column->addWidget(caption(
            "Right to left: back on the right, Volumes hovered, the root first at the right, folded"));
        // Set after the strip is built; children that set no direction of their own inherit it, so
        // the buttons and path bar mirror too.
        QWidget* mirrored = strip(*deep, 720, false, true);
        mirrored->setLayoutDirection(Qt::RightToLeft);
        column->addWidget(mirrored);

        column->addWidget(caption("Root symbols: folder, internal disk, external disk, network share"));
        auto* icons = new QHBoxLayout;
        icons->setSpacing(10);
        // An empty kind makes a folder source; the internal flag is only copied into the volumes.
        for (const auto& [name, kind, internal] :
             std::vector<std::tuple<std::string, std::optional<hv::VolumeKind>, bool>>{
                 {"Photos", std::nullopt, false},
                 {"System", hv::VolumeKind::startupDisk, true},
                 {"USB stick", hv::VolumeKind::usbDisk, false},
                 {"Team share", hv::VolumeKind::smbShare, false}}) {
            std::shared_ptr<hv::Source> source;
            if (kind) {
                hv::VolumeInfo info = hvtest::FakeVolumeList::volume("/mnt/" + name, name);
                info.kind = *kind;
                info.isInternal = internal;
                source = hv::Source::forVolume(info, m_fixture.icons);
            } else {
                source = hv::Source::forFolder("/home/me/" + name, m_fixture.icons);
            }
            // Each report is kept in m_reports, since the path bar is built from a reference to
            // it.
            auto report = m_fixture.make(source, source->id(), deepTree());
            m_reports.push_back(report);
            auto* bar = new hv::PathBar(*report);
            // Fixed to its own hint, so the stretch after the last bar neither widens nor squeezes
            // any of them.
            bar->setFixedWidth(bar->sizeHint().width());
            icons->addWidget(bar);
        }
        icons->addStretch();
        column->addLayout(icons);

        column->addWidget(caption("Outdated-scan note, at rest and hovered"));
        auto* notes = new QHBoxLayout;
        notes->setSpacing(40);
        // The note uses its own app model from m_harness, separate from the report fixture.
        m_model = m_harness.make();
        m_source = hv::Source::forFolder("/home/me/Photos", *m_model->services().icons);
        m_model->setSources({m_source});
        m_model->setUpdatesLive(false);
        // Five hours ten minutes before the fake clock's now, so the age the note shows is the
        // same on every run.
        m_source->setScanDate(m_harness.clock->wallNow() - 5h - 10min);
        for (const bool hovered : {false, true}) {
            auto* note = new hv::OutdatedNote(*m_model, m_source);
            // Both notes take their hint size before one is hovered, so the two sit side by side
            // at the same size.
            note->setFixedSize(note->sizeHint());
            if (hovered) hover(*note);
            notes->addWidget(note);
        }
        notes->addStretch();
        column->addLayout(notes);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
    }

private:
    // fromUtf8 because captions hold "…", which is not ASCII.
    static QLabel* caption(const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text));
        label->setFont(AppFont::font(12, QFont::DemiBold));
        return label;
    }

    // One toolbar row of fixed width and 52 px high, with a 12 px start margin; the path bar takes
    // all the width the buttons leave, and hovering happens after the widgets are in the layout.
    QWidget* strip(hv::ReportModel& report, int width, bool hoverBack, bool hoverVolumes) {
        auto* row = new QWidget;
        row->setFixedSize(width, 52);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 0, 0, 0);
        layout->setSpacing(ToolbarCapsule::layoutSpacing(10));
        auto* history = new hv::HistoryButtons(report, {});
        auto* volumes = new hv::VolumesButton({});
        auto* bar = new hv::PathBar(report);
        layout->addWidget(history);
        layout->addWidget(volumes);
        layout->addWidget(bar, 1);
        if (hoverBack) hover(*history->backButton());
        if (hoverVolumes) hover(*volumes);
        // Left unfilled so the sheet's background, painted in paintEvent, shows behind the row.
        row->setAutoFillBackground(false);
        return row;
    }

    // Destroyed in reverse order: the source, the model, the harness, then the reports before the
    // fixture that made them.
    hvtest::ReportFixture m_fixture;
    std::vector<std::shared_ptr<hv::ReportModel>> m_reports;
    hvtest::ModelHarness m_harness;
    std::unique_ptr<hv::AppModel> m_model;
    std::shared_ptr<hv::Source> m_source;
};

} // namespace

// A fresh sheet on each call, as the renderer calls it once per appearance.
std::unique_ptr<QWidget> buildToolbarSheet() {
    return std::make_unique<ToolbarSheet>();
}
