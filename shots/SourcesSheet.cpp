// The sources page on models of fakes: the tile row with one, two and three sources (one scanning, one
// failed), the list with seven sources in every state, and the menus of a folder of a 250-character name.
#include "FramedShot.h"
#include "ShotSheet.h"
#include "WidgetPicture.h"

#include "archive/SavedScanInfo.h"
#include "fakes/FakeVolumeList.h"
#include "fakes/ModelHarness.h"
#include "kit/SplitButton.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "sources/SourceMenus.h"
#include "sources/SourcesView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <chrono>

namespace {

using hvtest::FakeVolumeList;

// Decimal gigabytes as int64_t: 500 * GB is 500'000'000'000 bytes, far beyond the range of int.
constexpr int64_t GB = 1'000'000'000;

// Holds the harnesses and models its pages are built from, so they live exactly as long as the
// sheet and the views made from them.
class SourcesSheet : public QWidget {
public:
    SourcesSheet() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(24);
        // Each frame is 316 wider per source: one source gets 2 * 316 + 48 = 680, two get 996 and
        // three get 4 * 316 + 48 = 1312.
        column->addWidget(
            framedShot(QStringLiteral("Tiles, one volume"), page(1, true), QSize(2 * 316 + 48, 420)));
        column->addWidget(framedShot(QStringLiteral("Tiles, a volume and a scanning folder"), page(2, true),
                                     QSize(3 * 316 + 48, 420)));
        column->addWidget(framedShot(QStringLiteral("Tiles, three sources (scanning, nearly full, failed)"),
                                     page(3, true), QSize(4 * 316 + 48, 420)));
        // Room for the list of seven: 6 * 90 + 164 = 704 high.
        column->addWidget(
            framedShot(QStringLiteral("List, seven sources"), page(7, false), QSize(1000, 6 * 90 + 164)));
        column->addWidget(framedShot(
            QStringLiteral(
                "Menus of a folder of a 250-character name: context, button without and with results"),
            longNameMenus()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up at paint time, so the same sheet follows whichever appearance is
        // current; darker(200) halves its brightness.
        p.fillRect(rect(), Theme::separator.color(Appearance::currentIsDark()).darker(200));
    }

private:
    // Every page gets its own harness and model, so the sources and states set for one page never
    // show on another.
    QWidget* page(int count, bool grid) {
        auto& harness = *m_harnesses.emplace_back(std::make_unique<hvtest::ModelHarness>());
        std::vector<hv::VolumeInfo> volumes{
            FakeVolumeList::volume("/", "Root", 500 * GB, 120 * GB),
            FakeVolumeList::volume("/media/usb", "USB stick", 64 * GB, 3 * GB),
            FakeVolumeList::volume("/mnt/backup", "Backup", 2000 * GB, 260 * GB),
            FakeVolumeList::volume("/mnt/empty", "Card reader")};
        // Keeps one volume for one or two sources, two volumes for three and all four for seven;
        // the folder loop below then tops the list up to count.
        volumes.resize(std::min<size_t>(volumes.size(), count >= 7 ? 4 : count == 3 ? 2 : 1));
        harness.volumes->setVolumes(volumes);
        // Only the seven-source call passes grid false; the preference is set on the harness
        // before the model is made from it.
        if (!grid) harness.preferences->setValue(QStringLiteral("volumesLayout"), QStringLiteral("list"));
        auto& model = *m_models.emplace_back(harness.make());
        auto sources = model.sources();
        const auto& icons = *model.services().icons;
        const std::vector<std::string> folders{
            "/home/me/Photos", "/home/me/Projects/a-folder-with-a-rather-long-name", "/srv/data"};
        for (const std::string& f : folders) {
            // Stops as soon as the list holds count sources, so the one-source page gets no
            // folder.
            if (int(sources.size()) >= count) break;
            sources.push_back(hv::Source::forFolder(f, icons));
        }
        model.setSources(sources);
        // Taken from the harness's clock, so the saved scan below is always dated five hours
        // before the same instant.
        const auto now = harness.clock->wallNow();
        for (size_t i = 0; i < model.sources().size(); ++i) {
            hv::Source& s = *model.sources()[i];
            // Only folders at odd positions become favourites; volumes are never marked.
            if (s.kind().isFolder() && i % 2 == 1) s.setFavorite(true);
            // States by page: two sources make the second scanning with no progress; three make
            // the first scanning at 42% and the third failed; seven make the second scanning at
            // 60%, the fifth saved and the seventh failed. The one-source page keeps its default
            // state.
            if (count == 2 && i == 1) {
                s.setState(hv::Source::State::scanning());
            } else if (count == 3) {
                if (i == 0) {
                    s.setState(hv::Source::State::scanning());
                    s.setProgress(0.42);
                }
                if (i == 2)
                    s.setState(hv::Source::State::failed(QStringLiteral("The folder could not be read.")));
            } else if (count == 7) {
                if (i == 1) {
                    s.setState(hv::Source::State::scanning());
                    s.setProgress(0.6);
                }
                if (i == 4) {
                    hv::SavedScanInfo info;
                    // 12.3 GB in decimal units, five hours old.
                    info.totalBytes = 12'300'000'000;
                    info.date = now - std::chrono::hours(5);
                    s.setSavedInfo(info);
                }
                if (i == 6) s.setState(hv::Source::State::failed(QStringLiteral("Permission denied")));
            }
        }
        return new hv::SourcesView(model);
    }

    QWidget* longNameMenus() {
        auto& harness = *m_harnesses.emplace_back(std::make_unique<hvtest::ModelHarness>());
        auto& model = *m_models.emplace_back(harness.make());
        // The name is 23 + 215 + 11 characters, readable words at both ends and a long run of 'x'
        // between them.
        const std::string name = "Client project archive " + std::string(215, 'x') + " final copy";
        const auto folder = hv::Source::forFolder("/home/me/" + name, *model.services().icons);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setSpacing(24);
        // Each menu is built without a parent, drawn into a WidgetPicture and deleted when the
        // lambda returns; the picture keeps only its image, so the menu need not outlive it.
        const auto add = [&](const std::vector<MenuEntry>& entries) {
            std::unique_ptr<QMenu> menu(SplitButton::buildMenu(entries, nullptr));
            layout->addWidget(new WidgetPicture(menu.get()), 0, Qt::AlignTop);
        };
        add(hv::SourceMenus::contextMenuItems(*folder, {}));
        add(hv::SourceMenus::menuItems(*folder, {}));
        // The second menu was built before this line, without saved results; the third is built
        // after, with a default SavedScanInfo, so the pair shows the button's menu without and
        // with results.
        folder->setSavedInfo(hv::SavedScanInfo{});
        add(hv::SourceMenus::menuItems(*folder, {}));
        layout->addStretch();
        return row;
    }

    // unique_ptr elements keep the references taken from emplace_back valid when the vector grows;
    // harnesses are declared before models, so each model is destroyed before the harness it was
    // made from.
    std::vector<std::unique_ptr<hvtest::ModelHarness>> m_harnesses;
    std::vector<std::unique_ptr<hv::AppModel>> m_models;
};

} // namespace

// A fresh sheet on each call, since the renderer builds every sheet once per appearance.
std::unique_ptr<QWidget> buildSourcesSheet() {
    return std::make_unique<SourcesSheet>();
}
