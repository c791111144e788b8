/*
 * Lays out a picture sheet of the share interface, built on in-memory preferences, a fake
 * environment and two pairs of fake clock and manual scheduler. Most widgets share m_clock and
 * m_scheduler; the closing share button has a pair of its own, so that advancing the shared
 * scheduler cannot carry it on. Animations are staged while the constructor runs: each builder
 * records a Moment with a start action, then play() drives the shared FrameTicker through a
 * replaced clock so every animation is drawn at its own offset, and the speed factor is set to 0
 * at the end. The destructor deletes the child widgets before the fakes they use and gives the
 * ticker a clock that no longer points into the sheet.
 */
#include "ShotSheet.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ModelHarness.h"
#include "kit/TopStrip.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "platform/MemoryPreferences.h"
#include "report/ui/CongratulationsCard.h"
#include "report/ui/CongratulationsOverlay.h"
#include "services/AppUpdaterState.h"
#include "services/RemoteSettings.h"
#include "services/ShareContent.h"
#include "services/ShareEffects.h"
#include "services/ShareModelQueries.h"
#include "services/ShareNudge.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/ShareAppButton.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"
#include "services/ui/ShareToolbarCluster.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every share effect is ignored, and the "more" menu always reports that it was not shown.
struct InertEffects final : hv::ShareEffects {
    void copyText(const QString&) override {}
    void openUrl(const QUrl&) override {}
    bool showMoreMenu(const QString&, const QUrl&) override { return false; }
};

// Answers the nudge's queries as if no scan were running and no congratulations card were up.
struct IdleModel final : hv::ShareModelQueries {
    [[nodiscard]] bool isScanning() const override { return false; }
    [[nodiscard]] bool showsCongratulationsCard() const override { return false; }
};

// Stands in for the report page under the card: a strip and a few muted blocks.
class PageBackdrop final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Appearance::currentIsDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Theme::background.color(dark));
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent.color(dark));
        // A circle whose diameter is the height less 120, e.g. 360 px on the 480 px page.
        p.drawEllipse(QRectF(width() * 0.1, 80, height() - 120, height() - 120));
        p.setBrush(Theme::track.color(dark));
        // Six bars 48 px apart from y = 90, so the last one starts at y = 330.
        for (int i = 0; i < 6; ++i)
            p.drawRoundedRect(QRectF(width() * 0.6, 90 + i * 48, width() * 0.32, 30), 8, 8);
    }
};

// The share panel in its pop-up (as a suggestion and as a share asked for), the toolbar's share pieces (the
// share button collapsed, during a shake and springing open and shut, the brand button, the report page's
// cluster with an update ready), and the congratulations card over a page, at rest and coming in.
class ShareSheet final : public QWidget {
public:
    ShareSheet() {
        // Set in the fake environment before any widget is built; the nudge members were already
        // handed this same environment.
        m_environment->set("HV_SHARE_NUDGE", "");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);

        auto* panels = new QHBoxLayout;
        panels->setSpacing(24);
        auto effects = std::make_shared<InertEffects>();
        // Both panels share one effects object and the in-memory preferences; they differ in
        // content and in the boolean flag.
        panels->addWidget(popover(new hv::SharePanel(hv::ShareContent::milestone(52'000'000'000), true,
                                                     m_preferences, effects)),
                          0, Qt::AlignTop);
        panels->addWidget(popover(new hv::SharePanel(hv::ShareContent::freed(10'700'000'000), false,
                                                     m_preferences, effects)),
                          0, Qt::AlignTop);
        panels->addStretch(1);
        column->addLayout(panels);

        column->addWidget(
            caption("Share button, brand button (plain and hovered), share button during a shake"));
        auto* strip = new TopStrip;
        // This first share button gets no nudge; the fourth gets m_nudge, which is pulsed at the
        // end of the constructor.
        strip->addItem(new hv::ShareAppButton(hv::ShareContent::app(), nullptr, *m_scheduler, *m_environment,
                                              m_preferences));
        strip->addItem(new hv::BrandShareButton(m_preferences));
        auto* hovered = new hv::BrandShareButton(m_preferences);
        // A synthetic enter event sent straight to the button puts it in its hovered state without
        // any real pointer.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QCoreApplication::sendEvent(hovered, &enter);
        strip->addItem(hovered);
        strip->addItem(new hv::ShareAppButton(hv::ShareContent::app(), &m_nudge, *m_scheduler, *m_environment,
                                              m_preferences));
        strip->addStretch();
        column->addWidget(strip);

        column->addWidget(caption("Report page cluster with an update ready: at rest, and during a shake "
                                  "(same width, same trailing edge)"));
        // Set before the clusters are built; each cluster is handed a pointer to m_updates, and
        // the ready action does nothing.
        m_updates.setReady({QStringLiteral("1.2.0"), [] {}});
        auto* clusters = new TopStrip;
        clusters->addItem(cluster());
        // The second cluster gets its own nudge, pulsed at the end of the constructor alongside
        // m_nudge.
        clusters->addItem(cluster(&m_clusterNudge));
        clusters->addStretch();
        column->addWidget(clusters);

        column->addWidget(caption("Congratulations card over the report page"));
        auto* page = new PageBackdrop;
        page->setFixedSize(760, 480);
        m_model = m_harness.make();
        // Parented to the page, which owns it; the amount is in bytes and the callback does
        // nothing.
        new hv::CongratulationsCard(
            *m_model, 12'400'000'000, [] {}, page);
        column->addWidget(page);

        column->addWidget(caption("Congratulations card coming in, 0.05 s and 0.12 s after it is raised"));
        auto* entering = new QHBoxLayout;
        entering->setSpacing(24);
        comeIn(entering, {0.05, 0.12});
        entering->addStretch(1);
        column->addLayout(entering);

        column->addWidget(
            caption("Share button springing open 0.05 s, 0.1 s and 0.2 s into a shake (\"Share\" "
                    "grows and fades in), and closing 0.05 s into its collapse (\"Share\" fades out)"));
        auto* springing = new TopStrip;
        springOpen(springing, {0.05, 0.1, 0.2});
        springShut(springing, 0.05);
        springing->addStretch();
        column->addWidget(springing);
        // Must follow every builder that records a Moment, since it sorts and runs m_moments.
        play();

        // The shakes stand still with the labels expanded.
        m_nudge.pulseAttention(0, 2);
        m_clusterNudge.pulseAttention(0, 2);
        // Runs on the shared scheduler after play() has set the speed factor to 0; the spring-open
        // buttons share this scheduler too.
        m_scheduler->advance(100ms);
    }

    // The widgets use the fakes and the models below: they go first.
    ~ShareSheet() override {
        // Child widgets would otherwise die in the QWidget base destructor, after the members they
        // reference. The ticker's clock lambda set in play() captured this, so it is replaced by
        // one returning the time play() recorded.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        FrameTicker::shared().setClock([was = m_clockWas] { return was; });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
    }

private:
    // A page per moment, each with the report page's overlay slot, its card raised `moments` seconds before
    // the picture.
    void comeIn(QHBoxLayout* row, const std::vector<double>& moments) {
        // Each page holds a hidden slot covering it and an overlay on its own model, so raising
        // one card leaves the other pages alone; m_entering owns those models.
        for (double moment : moments) {
            auto* page = new PageBackdrop;
            page->setFixedSize(500, 400);
            auto* slot = new QWidget(page);
            auto* layout = new QVBoxLayout(slot);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setAlignment(Qt::AlignCenter);
            slot->setGeometry(page->rect());
            slot->hide();
            m_entering.push_back(m_harness.make());
            new hv::CongratulationsOverlay(*m_entering.back(), slot);
            hv::AppModel* model = m_entering.back().get();
            m_moments.push_back({moment, [model] { model->setCongratulations(12'400'000'000); }});
            row->addWidget(page);
        }
    }
    // A share button per moment whose shake began `moments` seconds before the picture.
    void springOpen(TopStrip* strip, const std::vector<double>& moments) {
        for (double moment : moments) {
            // Built on the shared clock and scheduler; the shake itself starts only when play()
            // runs this moment.
            hv::ShareNudge* nudge = shakingButton(strip, m_clock, m_scheduler);
            m_moments.push_back({moment, [this, nudge] {
                                     nudge->pulseAttention(0, 1);
                                     // Advancing by zero right after the pulse lets work posted at
                                     // the current fake time run before the frame clock moves to
                                     // the next moment.
                                     m_scheduler->advance(0ms);
                                 }});
        }
    }
    // A share button that stands expanded and began to collapse `moment` seconds before the picture.
    // Its time runs apart from the other buttons', which must not reach their own shakes' ends.
    void springShut(TopStrip* strip, double moment) {
        // The pulse and a zero advance happen now, on the separate scheduler; only the jump to the
        // shake's end waits for play().
        hv::ShareNudge* nudge = shakingButton(strip, m_shutClock, m_shutScheduler);
        nudge->pulseAttention(0, 1);
        m_shutScheduler->advance(0ms);
        // The shake's end, 1.8 s after its start.
        m_moments.push_back({moment, [this] { m_shutScheduler->advance(1800ms); }});
    }
    hv::ShareNudge* shakingButton(TopStrip* strip, const std::shared_ptr<hvtest::FakeClock>& clock,
                                  const std::shared_ptr<hvtest::ManualScheduler>& scheduler) {
        // Each nudge is owned by m_shakers and gets fresh remote settings and an idle model, but
        // shares the nudge preferences and the environment.
        m_shakers.push_back(std::make_unique<hv::ShareNudge>(
            hv::ShareNudge::Services{m_nudgePreferences, clock, scheduler, m_environment,
                                     std::make_shared<hv::RemoteSettings>(), std::make_shared<IdleModel>()}));
        strip->addItem(new hv::ShareAppButton(hv::ShareContent::app(), m_shakers.back().get(), *scheduler,
                                              *m_environment, m_preferences));
        return m_shakers.back().get();
    }
    // Runs every moment's start on one frame clock, earliest first, and stops the clock at the picture's
    // time: each animation is drawn its own moment after its start. The clock stands still while the sheet
    // lives.
    void play() {
        // Kept so that the destructor can leave the ticker reading this fixed time.
        m_clockWas = FrameTicker::shared().now();
        // The largest offset sets the picture's time; with the offsets used here it is 0.2 s.
        double latest = 0;
        for (const Moment& m : m_moments)
            latest = std::max(latest, m.before);
        // Largest offset first, i.e. earliest start first; the stable sort keeps moments with
        // equal offsets in the order they were recorded.
        std::stable_sort(m_moments.begin(), m_moments.end(),
                         [](const Moment& a, const Moment& b) { return a.before > b.before; });
        m_now = m_clockWas;
        // The ticker now reads m_now, which only this loop moves.
        FrameTicker::shared().setClock([this] { return m_now; });
        // Starts run at speed factor 1; it drops to 0 after the final tick.
        Motion::setSpeedFactor(1);
        for (const Moment& m : m_moments) {
            // E.g. with latest 0.2 s, a 0.2 s moment starts at the recorded time plus 0, a 0.05 s
            // one at plus 0.15 s, and the final tick at plus 0.2 s leaves it 0.05 s along.
            m_now = m_clockWas + latest - m.before;
            FrameTicker::shared().tick();
            m.start();
        }
        m_now = m_clockWas + latest;
        FrameTicker::shared().tick();
        Motion::setSpeedFactor(0);
    }
    QWidget* popover(hv::SharePanel* panel) {
        // Parented to the sheet and embedded into it rather than shown as a pop-up.
        auto* popover = new hv::SharePopover(panel, this);
        popover->embedForPicture(this);
        return popover;
    }
    // A cluster framed by a hairline box, so that its kept width shows.
    QWidget* cluster(hv::ShareNudge* nudge = nullptr) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        // The 1 px margin lets the box's hairline-coloured window background show around the
        // cluster as a border.
        row->setContentsMargins(1, 1, 1, 1);
        auto* c = new hv::ShareToolbarCluster(
            true, 8, {nudge, *m_scheduler, *m_environment, m_preferences, &m_updates}, box);
        row->addWidget(c);
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, Theme::hairline.color(Appearance::currentIsDark()));
        box->setPalette(palette);
        return box;
    }
    static QLabel* caption(const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text));
        label->setFont(AppFont::font(12, QFont::DemiBold));
        return label;
    }

    // Held by value and handed to widgets as m_preferences; the nudges share the separate
    // m_nudgePreferences.
    hv::MemoryPreferences m_preferences;
    std::shared_ptr<hv::MemoryPreferences> m_nudgePreferences = std::make_shared<hv::MemoryPreferences>();
    // Each scheduler takes a raw pointer to the clock declared just before it, so the clocks must
    // stay declared ahead of their schedulers.
    std::shared_ptr<hvtest::FakeClock> m_clock = std::make_shared<hvtest::FakeClock>();
    std::shared_ptr<hvtest::ManualScheduler> m_scheduler =
        std::make_shared<hvtest::ManualScheduler>(m_clock.get());
    std::shared_ptr<hvtest::FakeClock> m_shutClock = std::make_shared<hvtest::FakeClock>();
    std::shared_ptr<hvtest::ManualScheduler> m_shutScheduler =
        std::make_shared<hvtest::ManualScheduler>(m_shutClock.get());
    std::shared_ptr<hvtest::FakeEnvironment> m_environment = std::make_shared<hvtest::FakeEnvironment>();
    // Initialised from the members above, so these nudges must stay declared after them.
    hv::ShareNudge m_nudge{{m_nudgePreferences, m_clock, m_scheduler, m_environment,
                            std::make_shared<hv::RemoteSettings>(), std::make_shared<IdleModel>()}};
    hv::ShareNudge m_clusterNudge{{m_nudgePreferences, m_clock, m_scheduler, m_environment,
                                   std::make_shared<hv::RemoteSettings>(), std::make_shared<IdleModel>()}};
    hv::AppUpdaterState m_updates;
    hvtest::ModelHarness m_harness;
    std::unique_ptr<hv::AppModel> m_model;
    std::vector<std::unique_ptr<hv::AppModel>> m_entering;
    struct Moment {
        // Also the sort key in play(): larger values start earlier.
        double before; // seconds before the picture
        std::function<void()> start;
    };
    std::vector<Moment> m_moments;
    std::vector<std::unique_ptr<hv::ShareNudge>> m_shakers;
    double m_clockWas = 0;
    // Read by the ticker's clock lambda while the sheet lives.
    double m_now = 0;
};

} // namespace

std::unique_ptr<QWidget> buildShareSheet() {
    return std::make_unique<ShareSheet>();
}
