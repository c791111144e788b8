// The app shell's windows and pages, on a model of fakes: the sources page with three sources, the About
// window (nothing recovered, then a total), the Settings window's two tabs with and without full access, and
// Settings after a live switch into the sheet's appearance.
#include "FramedShot.h"
#include "ShotSheet.h"

#include "fakes/FakeReport.h"
#include "fakes/ModelHarness.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "platform/NullUpdateService.h"
#include "platform/ShareSuggestions.h"
#include "shell/AboutWindow.h"
#include "shell/AccessSettings.h"
#include "shell/SettingsWindow.h"
#include "sources/SourcesView.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPainter>
#include <QTabWidget>

namespace {

// Always reports suggestions as enabled and ignores every call.
class SheetShareSuggestions final : public hv::ShareSuggestions {
public:
    void appDidLaunch() override {}
    void didRecover(uint64_t, bool) override {}
    [[nodiscard]] bool suggestionsEnabled() const override { return true; }
    void setSuggestionsEnabled(bool) override {}
};

// Owns the model and services the sheet's widgets show.
class ShellSheet : public QWidget {
public:
    ShellSheet() {
        // Set before make() so the model starts with these two volumes; the folder added below
        // brings the sources to three.
        harness.volumes->setVolumes(
            {hvtest::FakeVolumeList::volume("/", "Root", 500'000'000'000, 120'000'000'000),
             hvtest::FakeVolumeList::volume("/media/usb", "USB stick")});
        model = harness.make();
        auto sources = model->sources();
        sources.push_back(hv::Source::forFolder("/home/me/Photos", *model->services().icons));
        model->setSources(sources);
        // The second source is shown as scanning.
        model->sources()[1]->setState(hv::Source::State::scanning());
        // A fake report filed under "/" for the sources page to find.
        model->reports()["/"] = std::make_shared<hvtest::FakeReport>();
        model->setRecoveredBytes(0);

        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(24);
        grid->addWidget(
            framedShot(QStringLiteral("Sources page"), new hv::SourcesView(*model), QSize(1000, 434)), 0, 0,
            1, 2);
        grid->addWidget(
            framedShot(QStringLiteral("About, nothing recovered"), plain(new hv::AboutWindow(*model))), 2, 0,
            Qt::AlignTop);
        // A second harness gives this About window a model of its own, so its 12.4 GB total leaves
        // the first About window at zero.
        aboutModel = harnessWithTotal.make();
        aboutModel->setRecoveredBytes(12'400'000'000);
        grid->addWidget(
            framedShot(QStringLiteral("About, 12.4 GB recovered"), plain(new hv::AboutWindow(*aboutModel))),
            2, 1, Qt::AlignTop);
        // Uses the first harness's access object, left untouched.
        auto* settings = new hv::SettingsWindow(*model, updater, share, *harness.access);
        grid->addWidget(framedShot(QStringLiteral("Settings, General"), plain(settings)), 3, 0, Qt::AlignTop);
        // Set on the second harness's access before the window is built; the "no full access"
        // window below goes back to the first harness.
        harnessWithTotal.access->granted = true;
        auto* granted = new hv::SettingsWindow(*model, updater, share, *harnessWithTotal.access);
        // Index 1 is the second tab, the access tab per the caption.
        granted->tabs()->setCurrentIndex(1);
        grid->addWidget(framedShot(QStringLiteral("Settings, full access"), plain(granted)), 3, 1,
                        Qt::AlignTop);
        auto* denied = new hv::SettingsWindow(*model, updater, share, *harness.access);
        denied->tabs()->setCurrentIndex(1);
        grid->addWidget(framedShot(QStringLiteral("Settings, no full access"), plain(denied)), 4, 0,
                        Qt::AlignTop);
        // With no current Appearance the last grid cell stays empty.
        if (Appearance* current = Appearance::current()) {
            // Built and polished in the other appearance, then switched live to this sheet's: every
            // control must follow.
            const bool dark = current->isDark();
            // Switches to the opposite setting, builds and polishes the window and processes
            // pending events, then switches back, so the window must follow a live change.
            current->setSetting(dark ? AppAppearance::Light : AppAppearance::Dark);
            auto* switched = plain(new hv::SettingsWindow(*model, updater, share, *harness.access));
            switched->ensurePolished();
            QCoreApplication::processEvents();
            current->setSetting(dark ? AppAppearance::Dark : AppAppearance::Light);
            grid->addWidget(framedShot(dark ? QStringLiteral("Settings, switched live from light to dark")
                                            : QStringLiteral("Settings, switched live from dark to light"),
                                       switched),
                            4, 1, Qt::AlignTop);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::separator.color(Appearance::currentIsDark()).darker(200));
    }

private:
    // Qt::Widget clears the window flags, so the window is laid out inside the grid as a child
    // widget.
    static QWidget* plain(QWidget* window) {
        window->setWindowFlags(Qt::Widget);
        return window;
    }

    hvtest::ModelHarness harness;
    hvtest::ModelHarness harnessWithTotal;
    // Each model is declared after its harness, so it is destroyed before the harness.
    std::unique_ptr<hv::AppModel> model;
    std::unique_ptr<hv::AppModel> aboutModel;
    hv::NullUpdateService updater;
    SheetShareSuggestions share;
};

} // namespace

std::unique_ptr<QWidget> buildShellSheet() {
    return std::make_unique<ShellSheet>();
}
