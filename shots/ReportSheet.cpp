// The report page of a generated home folder, as the page factory builds it: a folder report, a volume
// report whose chart shows hidden space, and that report with hidden space explained. The column's legend
// and Waste bin, the toolbar items and the note are pieces of their own that fill the page's slots.
#include "FramedShot.h"
#include "GeneratedTree.h"
#include "ShotSheet.h"
#include "fakes/FakeVolumeList.h"
#include "fakes/ModelHarness.h"

#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/Source.h"
#include "report/ReportModel.h"
#include "report/ui/ReportView.h"

#include <QGridLayout>
#include <QPainter>

namespace {

using namespace std::chrono_literals;

class ReportSheet : public QWidget {
public:
    ReportSheet() {
        model = harness.make();
        const hv::ReportServices services{harness.scheduler, harness.clock};
        std::shared_ptr<hv::FileTree> folderTree = generatedTree();
        folder = std::make_shared<hv::ReportModel>(
            hv::Source::forFolder(folderTree->path(folderTree->root()), *model->services().icons), folderTree,
            services);
        // A whole volume mounted where the generated tree is rooted; a fifth of its use is not in the tree.
        std::shared_ptr<hv::FileTree> volumeTree = generatedTree();
        const auto used = int64_t(volumeTree->size(volumeTree->root()));
        const hv::VolumeInfo info = hvtest::FakeVolumeList::volume(volumeTree->path(volumeTree->root()),
                                                                   "Home", used * 3, used * 3 - used * 5 / 4);
        volume = std::make_shared<hv::ReportModel>(hv::Source::forVolume(info, *model->services().icons),
                                                   volumeTree, services);
        explained = std::make_shared<hv::ReportModel>(hv::Source::forVolume(info, *model->services().icons),
                                                      generatedTree(), services);
        explained->setShowsHiddenInfo(true);

        const QSize page(1000, 700);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(24);
        grid->addWidget(framedShot(QStringLiteral("Folder report"), new hv::ReportView(*model, folder), page),
                        0, 0);
        grid->addWidget(framedShot(QStringLiteral("Volume report with hidden space"),
                                   new hv::ReportView(*model, volume), page),
                        0, 1);
        grid->addWidget(framedShot(QStringLiteral("Volume report, hidden space explained"),
                                   new hv::ReportView(*model, explained), page),
                        1, 0);
        auto* rtl = new hv::ReportView(*model, folder);
        rtl->setLayoutDirection(Qt::RightToLeft);
        grid->addWidget(framedShot(QStringLiteral("Folder report, right to left"), rtl, page), 1, 1);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The charts have come on screen and started their blossoms: let them end.
        harness.scheduler->advance(2000ms);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::separator.color(Appearance::currentIsDark()).darker(200));
    }

private:
    hvtest::ModelHarness harness;
    std::unique_ptr<hv::AppModel> model;
    std::shared_ptr<hv::ReportModel> folder;
    std::shared_ptr<hv::ReportModel> volume;
    std::shared_ptr<hv::ReportModel> explained;
};

} // namespace

std::unique_ptr<QWidget> buildReportSheet() {
    return std::make_unique<ReportSheet>();
}
