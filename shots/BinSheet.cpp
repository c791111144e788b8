// The Waste bin panel on report models of fakes, in each state of an emptying: empty, a drag over it, items
// with the list unfolded, the countdown at 1 s, deleting, finished, finished with a failure (the notice, then
// the failed item in the list), "Partly done", nothing removed, a notice with a long name; and a drag chip.
#include "ShotSheet.h"

#include "fakes/EventWait.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/FakeFileManagerActions.h"
#include "report/ReportFixture.h"

#include "kit/GlassCard.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "report/ui/CollectorView.h"
#include "report/ui/DragChip.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cerrno>
#include <future>

namespace {

using namespace std::chrono_literals;
using hv::DeletionMode;
using hv::ReportModel;
using Phase = ReportModel::DeletionPhase;

// Deletes nothing and answers only when the sheet goes away, so that the panel stays in "deleting".
class HoldingDeleter final : public hv::ItemDeleter {
public:
    std::vector<hv::DeletionOutcome> deleteItems(const std::vector<hv::DeletionItem>& items, DeletionMode,
                                                 const ItemFinished&) override {
        // Blocks the calling thread until the promise is set. The sheet's destructor calls
        // release(), so a deletion run on this deleter stays unfinished for as long as the sheet
        // lives.
        m_release.wait();
        std::vector<hv::DeletionOutcome> outcomes;
        // Once released, each item comes back in input order, paired with its path and
        // std::nullopt.
        for (const hv::DeletionItem& item : items)
            outcomes.push_back({item.path, std::nullopt});
        return outcomes;
    }
    // std::promise::set_value may be called once; a second call throws std::future_error. The
    // destructor makes this call once, and only when m_holding is set.
    void release() { m_promise.set_value(); }

private:
    std::promise<void> m_promise;
    // Built from m_promise, so m_promise must stay declared above it, because members are
    // initialised in declaration order.
    std::shared_future<void> m_release = m_promise.get_future().share();
};

// One scan of /home/me that every panel gets its own copy of. It holds a movie in Videos, an ISO
// and an over-long file name in Downloads, a folder under Projects, and a root file whose name
// holds <, > and &. collectAll() and the failing paths name entries of this tree, so a rename here
// must be made there too.
hvtest::ReportFixture::Spec binTree() {
    using Spec = hvtest::ReportFixture::Spec;
    return Spec::dir(
        "", {Spec::dir("Videos", {Spec::file("holiday-2019-uncut.mov", 3'400'000'000)}),
             Spec::dir("Downloads",
                       {Spec::file("debian-12.5.0-amd64-DVD-1.iso", 3'900'000'000),
                        Spec::file("a-file-whose-name-is-much-too-long-for-its-row-in-the-bin.tar.gz",
                                   72'000'000)}),
             Spec::dir("Projects", {Spec::dir("old-build", {Spec::file("cache.bin", 640'000'000)})}),
             Spec::file("notes <draft> & ideas.txt", 12'000)});
}

class BinSheet : public QWidget {
public:
    BinSheet() {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(32);
        grid->setVerticalSpacing(20);
        int cell = 0;
        // Puts a captioned box into the next grid cell, three to a row; the fifth call has cell 4
        // and lands at row 1, column 1. The caption colour is read once here, from the appearance
        // at build time.
        const auto place = [&](const char* caption, QWidget* content) {
            auto* box = new QWidget;
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            auto* label = new QLabel(QString::fromUtf8(caption));
            label->setFont(AppFont::font(13, QFont::DemiBold));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Theme::secondaryText.color(Appearance::currentIsDark()));
            label->setPalette(palette);
            column->addWidget(label);
            // The stretch above the content and the bottom alignment keep panels of different
            // heights flush at the bottom of their row.
            column->addStretch(1);
            column->addWidget(content);
            grid->addWidget(box, cell / 3, cell % 3, Qt::AlignBottom);
            ++cell;
        };

        place("Empty", panel(*report()));
        {
            ReportModel& m = *report();
            CollectorView* p = panel(m);
            p->setDropTargeted(true);
            place("Empty, a drag over it", p);
        }
        {
            ReportModel& m = *report();
            collectAll(m);
            place("Items, not hovered", panel(m));
        }
        {
            ReportModel& m = *report();
            collectAll(m);
            CollectorView* p = panel(m);
            p->setHovered(true);
            place("Items, hovered: the list unfolds", p);
        }
        {
            ReportModel& m = *report();
            collectAll(m);
            m.startDeletion(DeletionMode::moveToTrash);
            // m_fixtures.back() is the fixture report() just made, so no other report() may come
            // between building a model and advancing its scheduler.
            m_fixtures.back()->scheduler->advance(1s);
            place("Countdown at 1 s (to the Trash)", panel(m));
        }
        {
            ReportModel& m = *report();
            collectAll(m);
            m.startDeletion(DeletionMode::permanent);
            m_fixtures.back()->scheduler->advance(2500ms);
            place("Countdown at 2.5 s (for good)", panel(m));
        }
        {
            ReportModel& m = *report();
            collectAll(m);
            m.startDeletion(DeletionMode::permanent);
            m_fixtures.back()->scheduler->advance(1s);
            // A permanent deletion at 1 s, drawn with the 380 px face.
            place("Countdown in the widest column (380)", panel(m, 380));
        }
        {
            // The holding deleter keeps this model in the deleting phase. The 3 s advance is as
            // far as empty() goes before it waits for the finished phase.
            m_holding = std::make_shared<HoldingDeleter>();
            ReportModel& m = *report(m_holding);
            collectAll(m);
            m.startDeletion(DeletionMode::moveToTrash);
            m_fixtures.back()->scheduler->advance(3s);
            CollectorView* p = panel(m);
            p->setHovered(true);
            place("Deleting, hovered", p);
        }
        {
            ReportModel& m = *report();
            collectAll(m);
            empty(m);
            place("Finished", panel(m));
        }
        {
            // The fixture's deleter is set to fail this path with "Permission denied" and EACCES.
            ReportModel& m = *report({}, "/home/me/Downloads/debian-12.5.0-amd64-DVD-1.iso");
            collectAll(m);
            empty(m);
            place("Finished with a failure: the notice", panel(m));
        }
        {
            ReportModel& m = *report({}, "/home/me/Downloads/debian-12.5.0-amd64-DVD-1.iso");
            collectAll(m);
            empty(m);
            // Three more seconds after finishing take the panel from the notice to the list with
            // the failed item in it.
            m_fixtures.back()->scheduler->advance(3s);
            CollectorView* p = panel(m);
            p->setHovered(true);
            place("Finished with a failure, hovered", p);
        }
        {
            ReportModel& m = *report({}, "/home/me/Downloads/debian-12.5.0-amd64-DVD-1.iso");
            collectAll(m);
            empty(m);
            m_fixtures.back()->scheduler->advance(3s);
            // front() is taken as the failed item still collected after emptying; taking it out
            // leaves a result that was only partly done.
            m.uncollect(m.collected().front().id);
            place("The failed item taken out: partly done", panel(m));
        }
        {
            ReportModel& m = *report({}, "/home/me/Downloads/debian-12.5.0-amd64-DVD-1.iso");
            // Only the item that fails is collected, so once it is taken out nothing was removed.
            m.collect(hvtest::at(m, "Downloads/debian-12.5.0-amd64-DVD-1.iso"));
            empty(m);
            m_fixtures.back()->scheduler->advance(3s);
            m.uncollect(m.collected().front().id);
            place("The only item failed, taken out: nothing removed", panel(m));
        }
        {
            ReportModel& m = *report();
            // 215 x's pad the folder name to show how the notice lays out a very long name.
            m.showNotice(QStringLiteral("“Client project archive %1 final copy” isn't part of this scan.")
                             .arg(QString(215, QLatin1Char('x'))));
            place("A notice naming a folder of 250 characters", panel(m));
        }
        {
            ReportModel& m = *report();
            auto* chips = new QLabel;
            const bool dark = Appearance::currentIsDark();
            const QPixmap a = DragChip::render(DragChip::content(m, hvtest::at(m, "Downloads")), 2, dark);
            chips->setPixmap(a);
            place("Drag chip of a folder", chips);
        }
    }

    // Members are destroyed after this body, and child widgets only later in ~QWidget, so without
    // the explicit delete the panels would outlive m_models. The release comes afterwards so that
    // the blocked deleteItems() can return.
    ~BinSheet() override {
        // The panels go before the models they read.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        if (m_holding) m_holding->release();
    }

protected:
    // Fills with the theme background for the appearance current at each paint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
    }

private:
    // Makes a fixture and a model over binTree() rooted at /home/me, and keeps both for the
    // sheet's life. A non-empty failing path is entered in the fixture's deleter so that it fails
    // with "Permission denied" and EACCES. The deleter argument, empty by default, is passed on to
    // the fixture's make().
    std::shared_ptr<ReportModel> report(std::shared_ptr<hv::ItemDeleter> deleter = {},
                                        const std::string& failing = {}) {
        auto& fixture = *m_fixtures.emplace_back(std::make_unique<hvtest::ReportFixture>());
        if (!failing.empty()) {
            fixture.deleter->failures[failing] = "Permission denied";
            fixture.deleter->errorNumbers[failing] = EACCES;
        }
        auto model = fixture.make(hv::Source::forFolder("/home/me", fixture.icons), "/home/me", binTree(),
                                  std::move(deleter));
        m_models.push_back(model);
        return model;
    }

    // Collects four files and the Projects/old-build folder, named relative to the tree's root.
    static void collectAll(ReportModel& m) {
        for (const char* path : {"Videos/holiday-2019-uncut.mov", "Downloads/debian-12.5.0-amd64-DVD-1.iso",
                                 "Downloads/a-file-whose-name-is-much-too-long-for-its-row-in-the-bin.tar.gz",
                                 "Projects/old-build", "notes <draft> & ideas.txt"})
            m.collect(hvtest::at(m, path));
    }

    // Starts a move to the Trash, advances the newest fixture's scheduler 3 s, then pumps events
    // until the phase is finished; the wait's result is discarded. Like the blocks above, it must
    // follow this model's report() directly.
    void empty(ReportModel& m) {
        m.startDeletion(DeletionMode::moveToTrash);
        m_fixtures.back()->scheduler->advance(3s);
        (void)hvtest::processEventsUntil([&] { return m.deletionPhase().is(Phase::Case::finished); });
    }

    // A panel whose face is as wide as the page's column: 300 in windows up to 1000 px, 380 from about 1270.
    CollectorView* panel(ReportModel& m, int face = 300) {
        // The width is the face plus the GlassCard shadow margins on both sides, so face 380 gives
        // 380 plus the left and right margins.
        auto* view = new CollectorView(m, m_environment, m_fileManager);
        const QMargins shadow = GlassCard::shadowMargins();
        view->setFixedWidth(face + shadow.left() + shadow.right());
        return view;
    }

    // One fixture per report() call, with back() the newest. It is declared before m_models, so
    // the models are destroyed first.
    std::vector<std::unique_ptr<hvtest::ReportFixture>> m_fixtures;
    std::vector<std::shared_ptr<ReportModel>> m_models;
    std::shared_ptr<hvtest::FakeEnvironment> m_environment = std::make_shared<hvtest::FakeEnvironment>();
    std::shared_ptr<hvtest::FakeFileManagerActions> m_fileManager =
        std::make_shared<hvtest::FakeFileManagerActions>();
    // Set only for the deleting panel, so that the destructor can release it.
    std::shared_ptr<HoldingDeleter> m_holding;
};

} // namespace

std::unique_ptr<QWidget> buildBinSheet() {
    return std::make_unique<BinSheet>();
}
