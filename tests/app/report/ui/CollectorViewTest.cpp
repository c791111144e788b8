#include "fakes/EventWait.h"
#include "fakes/FakeEnvironment.h"
#include "fakes/FakeFileManagerActions.h"
#include "kit/KitFixture.h"
#include "report/ReportFixture.h"

#include "base/ByteSize.h"
#include "kit/PillButton.h"
#include "kit/SplitButton.h"
#include "look/AppFont.h"
#include "look/MenuEntry.h"
#include "report/DragPayload.h"
#include "report/ui/CollectedList.h"
#include "report/ui/CollectedRow.h"
#include "report/ui/CollectorView.h"
#include "report/ui/DragChip.h"
#include "report/ui/RunText.h"
#include "report/ui/WasteBinBadge.h"

#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using hv::CollectorLook;
using hv::DeletionMode;
using hv::DragPayload;
using hv::NodeRef;
using hv::ReportModel;
using hvtest::at;
using Phase = ReportModel::DeletionPhase;
using namespace std::chrono_literals;

namespace {

class CollectorViewTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        build();
    }
    void build() {
        panel.reset();
        // A child, as on the page: a window would pass every change of its fixed sizes to the platform.
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.resize(400, 400);
        panel = std::make_unique<CollectorView>(*model, environment, fileManager, &host);
        panel->resize(360, 300);
        host.show();
        panel->show();
        QCoreApplication::processEvents();
    }
    [[nodiscard]] QString title() const { return panel->titleText().text(); }
    [[nodiscard]] QString caption() const { return panel->captionText().text(); }
    [[nodiscard]] QPointF inside() const { return QRectF(panel->cardRect()).center(); }

    // A drag with `data` enters the panel, and is dropped there unless `drop` is false (it leaves instead).
    bool dragOver(const QMimeData& data, bool drop) {
        QDragEnterEvent enter(inside().toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(panel.get(), &enter);
        if (!drop) return enter.isAccepted();
        QDropEvent dropped(inside(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel.get(), &dropped);
        return dropped.isAccepted();
    }
    void leave() {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(panel.get(), &left);
    }
    // The model becomes a report of `count` files f0, f1, ... of `firstSize`, `firstSize` + 1, ... bytes; the
    // panel is dropped until the test builds it again.
    void reportOfFiles(int count, uint64_t firstSize) {
        using Spec = hvtest::ReportFixture::Spec;
        std::vector<Spec> files;
        for (int i = 0; i < count; ++i)
            files.push_back(Spec::file("f" + std::to_string(i), firstSize + uint64_t(i)));
        panel.reset();
        model = fixture.folderReport("/data/proj", Spec::dir("", files));
    }

    hvtest::ReportFixture fixture;
    hvtest::ReportFixture failingFixture; // its deleter fails on file.bin
    std::shared_ptr<ReportModel> model = fixture.folderReport();
    std::shared_ptr<hvtest::FakeEnvironment> environment = std::make_shared<hvtest::FakeEnvironment>();
    std::shared_ptr<hvtest::FakeFileManagerActions> fileManager =
        std::make_shared<hvtest::FakeFileManagerActions>();
    QWidget host;
    std::unique_ptr<CollectorView> panel;
    NodeRef docs = at(*model, "docs");
    NodeRef fileBin = at(*model, "file.bin");
};

TEST_F(CollectorViewTest, ADragOverTheEmptyPanelHighlightsItAndTheDropCollects) {
    const QString invitation = caption();
    EXPECT_EQ(panel->badge().picture(), CollectorLook::Badge::dashed);
    const std::unique_ptr<QMimeData> data = DragPayload::write(DragPayload::Kind::collect, *model, docs);

    EXPECT_TRUE(dragOver(*data, false));
    EXPECT_TRUE(panel->isDropTargeted());
    EXPECT_TRUE(panel->isHighlighted());
    EXPECT_EQ(caption(), QStringLiteral("Release to put it in the Waste bin."));
    leave();
    EXPECT_FALSE(panel->isDropTargeted());
    EXPECT_EQ(caption(), invitation);

    EXPECT_TRUE(dragOver(*data, true));
    EXPECT_FALSE(panel->isDropTargeted());
    QCoreApplication::processEvents();
    ASSERT_EQ(model->collected().size(), 1u);
    EXPECT_EQ(panel->badge().picture(), CollectorLook::Badge::filled);
    EXPECT_EQ(title(), QStringLiteral("Waste bin · 1 item"));
    EXPECT_TRUE(panel->emptyButton().isVisible());
    EXPECT_FALSE(panel->stopButton().isVisible());
}

// A drag that enters through the shadow around the card (coming down from the legend, it always does) is
// taken on entering, or no move would reach the panel; only the card's shape highlights and takes the drop.
TEST_F(CollectorViewTest, ADragEnteringThroughTheShadowIsTakenOnTheCard) {
    const std::unique_ptr<QMimeData> data = DragPayload::write(DragPayload::Kind::collect, *model, docs);
    const QPoint shadow(qRound(inside().x()), panel->cardRect().top() - 2);
    ASSERT_TRUE(panel->rect().contains(shadow));
    QDragEnterEvent enter(shadow, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_FALSE(panel->isDropTargeted());

    struct Step {
        QPoint at;
        bool taken;
    };
    for (const Step& step : {Step{shadow, false}, Step{inside().toPoint(), true}}) {
        QDragMoveEvent move(step.at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(panel.get(), &move);
        EXPECT_EQ(move.isAccepted(), step.taken);
        EXPECT_EQ(panel->isDropTargeted(), step.taken);
    }
    QDropEvent dropped(inside(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &dropped);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->collected().size(), 1u);
}

TEST_F(CollectorViewTest, HoverUnfoldsTheListExceptDuringTheCountdown) {
    panel->setHovered(true);
    EXPECT_EQ(panel->listBlockHeight(), 0) << "an empty bin does not unfold";
    model->collect(docs);
    EXPECT_EQ(panel->listBlockHeight(), CollectorLook::listHeight(1) + 1);
    EXPECT_EQ(panel->list().rows().size(), 1u);
    model->collect(fileBin);
    EXPECT_EQ(panel->listBlockHeight(), CollectorLook::listHeight(2) + 1);

    panel->emptyButton().click();
    ASSERT_TRUE(model->deletionPhase().is(Phase::Case::countdown));
    EXPECT_EQ(panel->listBlockHeight(), 0) << "the countdown folds the list away";
    EXPECT_EQ(panel->badge().picture(), CollectorLook::Badge::countdown);
    EXPECT_TRUE(panel->stopButton().isVisible());

    panel->stopButton().click();
    EXPECT_TRUE(model->deletionPhase().is(Phase::Case::idle));
    EXPECT_EQ(model->collected().size(), 2u);
    EXPECT_EQ(panel->listBlockHeight(), CollectorLook::listHeight(2) + 1);
    panel->setHovered(false);
    EXPECT_EQ(panel->listBlockHeight(), 0);
}

// Laid out as the page's column lays it (its height from the panel's own hint), the countdown's ring and the
// texts lie whole inside the card at every column width, in both modes.
TEST_F(CollectorViewTest, TheCountdownLiesWholeInsideTheCard) {
    QWidget column;
    column.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* laid = new CollectorView(*model, environment, fileManager, &column);
    layout->addWidget(laid, 0);
    column.show();
    model->collect(docs);
    for (const DeletionMode mode : {DeletionMode::moveToTrash, DeletionMode::permanent})
        for (const int width : {300, 340, 380, 460}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", mode " << int(mode));
            model->cancelDeletion();
            laid->setMode(mode);
            column.resize(width, 700);
            laid->emptyButton().click();
            ASSERT_TRUE(model->deletionPhase().is(Phase::Case::countdown));
            for (int i = 0; i < 3; ++i) // the header fits its texts once they know their width
                QCoreApplication::processEvents();
            const QRect card = laid->cardRect();
            const WasteBinBadge& badge = laid->badge();
            const QRect ring(badge.mapTo(laid, QPoint(0, 0)), badge.size());
            EXPECT_TRUE(card.contains(ring)) << "ring " << ring.top() << "-" << ring.bottom() << ", card "
                                             << card.top() << "-" << card.bottom();
            for (const RunText* text : {&laid->titleText(), &laid->captionText()}) {
                const QRect box(text->mapTo(laid, QPoint(0, 0)), text->size());
                EXPECT_TRUE(card.contains(box)) << text->text().toStdString();
            }
        }
}

TEST_F(CollectorViewTest, EmptyStartsWithTheModeOfTheSettingAndTheTextsKeepIt) {
    model->collect(docs);
    panel->setMode(DeletionMode::permanent);
    panel->emptyButton().click();
    EXPECT_EQ(model->deletionPhase().mode(), DeletionMode::permanent);
    panel->setMode(DeletionMode::moveToTrash);
    EXPECT_EQ(caption(), QStringLiteral("Starting in a moment. The files will be deleted forever."));
    fixture.scheduler->advance(1s);
    EXPECT_EQ(panel->badge().countdown().digit, 2);
    fixture.scheduler->advance(2s);
    EXPECT_EQ(title(), QStringLiteral("Deleting…"));
    EXPECT_EQ(panel->badge().picture(), CollectorLook::Badge::deleting);
}

TEST_F(CollectorViewTest, HeldOpenByTheEnvironment) {
    environment->set("HV_COLLECTOR_EXPANDED", "");
    model->collect(docs);
    build();
    EXPECT_TRUE(panel->isHovered());
    EXPECT_TRUE(panel->isExpanded());
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(panel.get(), &left);
    EXPECT_TRUE(panel->isExpanded());
    // Read again at every hover change.
    environment->unset("HV_COLLECTOR_EXPANDED");
    QCoreApplication::sendEvent(panel.get(), &left);
    EXPECT_FALSE(panel->isExpanded());
}

TEST_F(CollectorViewTest, RowsWithAndWithoutAnError) {
    failingFixture.deleter->failures["/data/proj/file.bin"] = "Permission <denied> & more";
    panel.reset();
    model = failingFixture.folderReport();
    docs = at(*model, "docs");
    fileBin = at(*model, "file.bin");
    build();
    panel->setHovered(true);
    model->collect(docs);
    model->collect(fileBin);
    std::vector<CollectedRow*> rows = panel->list().rows();
    ASSERT_EQ(rows.size(), 2u);
    CollectedRow* good = rows[0];
    CollectedRow* failing = rows[1];
    const QPointF onName(40, CollectedRow::height / 2.0);
    EXPECT_EQ(good->toolTipAt(onName), QStringLiteral("/data/proj/docs"));
    EXPECT_EQ(good->toolTipAt(good->removeButtonRect().center()),
              QStringLiteral("Take out of the Waste bin"));

    model->startDeletion(DeletionMode::moveToTrash);
    failingFixture.scheduler->advance(3s);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return model->deletionPhase().is(Phase::Case::finished); }));
    QCoreApplication::processEvents();
    rows = panel->list().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], failing) << "rows are matched to items, so the row stays";
    EXPECT_EQ(rows[0]->item().id, fileBin);
    EXPECT_EQ(rows[0]->toolTipAt(onName), QStringLiteral("Permission <denied> & more"));
    EXPECT_EQ(caption(), QStringLiteral("1 item couldn't be removed."));
}

// A bin of hundreds of items has row widgets only around the view: one more item must not cost a widget and
// a layout pass per item already in. Scrolled, the rows follow the bin's order and show where they sit.
TEST_F(CollectorViewTest, AFullBinHasRowsOnlyForTheItemsInView) {
    const auto name = [](int i) { return "f" + std::to_string(i); };
    reportOfFiles(300, 10);
    build();
    panel->setHovered(true);
    for (int i = 0; i < 300; ++i)
        model->collect(at(*model, name(i).c_str()));
    QCoreApplication::processEvents();
    CollectedList& list = panel->list();
    const auto rowsAreInOrderAndInView = [&] {
        const QRect near =
            list.viewport()->rect().adjusted(0, -CollectedRow::height, 0, CollectedRow::height);
        for (const CollectedRow* row : list.widget()->findChildren<CollectedRow*>())
            if (!row->isHidden() &&
                !near.intersects(QRect(row->mapTo(list.viewport(), QPoint()), row->size())))
                return ::testing::AssertionFailure() << row->item().path << " has a row out of view";
        const std::vector<CollectedRow*>& rows = list.rows();
        if (rows.empty()) return ::testing::AssertionFailure() << "no rows";
        for (size_t k = 0; k < rows.size(); ++k)
            if (rows[k]->item().id != model->collected().at(list.firstShown() + k).id)
                return ::testing::AssertionFailure() << "row " << k << " shows " << rows[k]->item().path;
        return ::testing::AssertionSuccess();
    };
    ASSERT_GT(list.viewport()->height(), 0);
    EXPECT_TRUE(rowsAreInOrderAndInView());
    EXPECT_EQ(list.rows().front()->item().id, at(*model, "f0"));

    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowsAreInOrderAndInView());
    CollectedRow* last = list.rows().back();
    ASSERT_EQ(last->item().id, at(*model, "f299"));
    EXPECT_TRUE(list.viewport()->rect().contains(QRect(last->mapTo(list.viewport(), QPoint()), last->size())))
        << "the last item shows whole at the end";

    model->uncollect(at(*model, "f298"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowsAreInOrderAndInView());
    EXPECT_EQ(list.rows().back(), last) << "rows are matched to items, so the row stays";
}

// What each watched widget repainted, in its window's coordinates.
class PaintRecorder : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    [[nodiscard]] QRegion painted(QWidget* widget) const { return m_painted.value(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            m_painted[widget] += static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(widget->window(), QPoint()));
        }
        return false;
    }

private:
    QHash<QWidget*, QRegion> m_painted;
};

QRect inWindow(const QWidget& widget) {
    return QRect(widget.mapTo(widget.window(), QPoint()), widget.size());
}

TEST_F(CollectorViewTest, CollectingOneMoreItemRepaintsItsTextsButNoRowInView) {
    // A full bin repainting every row in view and the whole card at each collect made filling it slow.
    const auto name = [](int i) { return "f" + std::to_string(i); };
    reportOfFiles(40, 1000);
    // A window the platform exposes, so that repaints really happen.
    host.hide();
    host.setAttribute(Qt::WA_DontShowOnScreen, false);
    panel = std::make_unique<CollectorView>(*model, environment, fileManager, &host);
    panel->resize(360, 300);
    panel->setHovered(true);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int i = 0; i < 20; ++i)
        model->collect(at(*model, name(i).c_str()));
    // The list unfolds in steps: the rows stay where they are once it is open.
    ASSERT_TRUE(hvtest::processEventsUntil(
        [&] { return panel->list().height() == CollectorLook::listHeight(model->collected().size()); }));
    QCoreApplication::processEvents();
    host.repaint(); // what still waits to be painted is painted before the recording starts
    const std::vector<CollectedRow*> rows = panel->list().rows();
    ASSERT_FALSE(rows.empty());
    const QString captionBefore = caption();

    PaintRecorder paints;
    for (CollectedRow* row : rows)
        paints.watch(row);
    paints.watch(&panel->captionText());
    model->collect(at(*model, "f20"));
    QCoreApplication::processEvents();
    ASSERT_NE(caption(), captionBefore);
    EXPECT_FALSE(paints.painted(&panel->captionText()).isEmpty()) << "the caption shows the new total";
    // The badge and the texts changed; a row may be repainted only where one of them covers it.
    QRegion changed = inWindow(panel->badge());
    changed += inWindow(panel->titleText());
    changed += inWindow(panel->captionText());
    for (CollectedRow* row : rows)
        EXPECT_TRUE(paints.painted(row).subtracted(changed).isEmpty())
            << row->item().path << " was repainted unchanged: " << paints.painted(row).boundingRect().y();

    // Taking one out moves the rows below it, and they are drawn where they now stand.
    model->uncollect(at(*model, "f0"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(paints.painted(rows.at(1)).contains(inWindow(*rows.at(1))));
}

// A very long name is cut in the row's menu as in the chart's: the menu stays far narrower than a screen, and
// what the entry does stays in view.
TEST_F(CollectorViewTest, ARowMenuCutsALongName) {
    using Spec = hvtest::ReportFixture::Spec;
    const std::string longName = std::string(244, 'n') + ".bin";
    panel.reset();
    model = fixture.folderReport("/data/proj", Spec::dir("", {Spec::file(longName, 1000)}));
    build();
    model->collect(at(*model, longName));
    QCoreApplication::processEvents();
    std::vector<MenuEntry> menu;
    for (auto& [title, action] : panel->list().rows().at(0)->menuEntries())
        menu.push_back(MenuEntry::item(title, true, action));
    std::unique_ptr<QMenu> built(SplitButton::buildMenu(menu, nullptr));
    const QString take = built->actions().at(0)->text();
    EXPECT_TRUE(take.contains(QChar(0x2026))) << take.toStdString();
    EXPECT_TRUE(take.endsWith(QString::fromUtf8(".bin\u2069” out of the Waste bin"))) << take.toStdString();
    EXPECT_LT(built->sizeHint().width(), 800) << "the narrowest laptop screen is 1280 wide";
}

TEST_F(CollectorViewTest, RowActionsMenuAndDragPayload) {
    panel->setHovered(true);
    model->collect(fileBin);
    model->collect(docs);
    CollectedRow* row = panel->list().rows().at(0);
    ASSERT_EQ(row->item().id, fileBin);

    EXPECT_EQ(row->dragData()->text(), QStringLiteral("hv-uncollect:%1").arg(fileBin.raw));

    // Names are shown as they are: the menu does not turn "&" into a shortcut.
    auto entries = row->menuEntries();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<MenuEntry> menu;
    for (auto& [title, action] : entries)
        menu.push_back(MenuEntry::item(title, true, action));
    std::unique_ptr<QMenu> built(SplitButton::buildMenu(menu, nullptr));
    EXPECT_EQ(built->actions().at(0)->text(),
              QString::fromUtf8("Take “\u2068file.bin\u2069” out of the Waste bin"));
    EXPECT_EQ(built->actions().at(1)->text(), QStringLiteral("Show in File Manager"));
    entries[1].second();
    EXPECT_EQ(fileManager->shown, (std::vector<std::vector<std::string>>{{"/data/proj/file.bin"}}));

    // The remove button takes the item out (after the click returns).
    const QPoint button = row->removeButtonRect().center().toPoint();
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_EQ(model->collected().size(), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->collectedPaths(), std::vector<std::string>{"/data/proj/docs"});
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->list().rows().size(), 1u);

    // The menu's first entry does the same.
    panel->list().rows().at(0)->menuEntries().at(0).second();
    EXPECT_TRUE(model->collected().empty());
}

TEST_F(CollectorViewTest, TheChipOfTheRootNamesTheSourceAndCountsHiddenBytes) {
    hvtest::ReportFixture volumes;
    const std::shared_ptr<ReportModel> volume =
        volumes.volumeReport("/", "/", 1'000'000, 400'000, -1, hvtest::ReportFixture::standardTree());
    const hv::FileTree& tree = volume->tree();
    const DragChip::Content root = DragChip::content(*volume, tree.root());
    EXPECT_EQ(root.title, QStringLiteral("Disk"));
    EXPECT_EQ(root.size,
              QString::fromStdString(hv::ByteSize::string(tree.size(tree.root()) + volume->hiddenBytes())));
    ASSERT_GT(volume->hiddenBytes(), 0u);

    const DragChip::Content longName{QString(400, QLatin1Char('x')), QStringLiteral("1 kB"), Theme::accent};
    const QPixmap chip = DragChip::render(longName, 2, true);
    EXPECT_EQ(chip.devicePixelRatio(), 2);
    EXPECT_EQ(chip.height(), DragChip::height * 2) << "never wraps";
    EXPECT_LT(chip.width() / 2, DragChip::leadingSpace + 14 + 8 + 8 + DragChip::maxTitleWidth + 8 + 60 + 14);

    // No node: the drag carries nothing and shows nothing.
    QObject owner;
    QDrag* none = DragChip::makeDrag(&owner, *model, std::nullopt, 1);
    EXPECT_TRUE(none->mimeData()->formats().isEmpty());
    EXPECT_TRUE(none->pixmap().isNull());
    QDrag* some = DragChip::makeDrag(&owner, *model, docs, 1);
    EXPECT_EQ(some->mimeData()->text(), QStringLiteral("hv-collect:%1").arg(docs.raw));
    EXPECT_FALSE(some->pixmap().isNull());
}

} // namespace

namespace {

// A file name that looks like markup and holds an ampersand stays that text in the row's menu, the panel's
// notice and the row's tooltip.
TEST_F(CollectorViewTest, NamesStayPlainText) {
    using Spec = hvtest::ReportFixture::Spec;
    const char* odd = "R&D <b>plan.txt";
    panel.reset();
    model = fixture.folderReport("/data/proj", Spec::dir("", {Spec::file(odd, 10), Spec::file("other", 5)}));
    build();
    panel->setHovered(true);
    model->collect(at(*model, odd));
    CollectedRow* row = panel->list().rows().at(0);
    std::vector<MenuEntry> menu;
    for (auto& [title, action] : row->menuEntries())
        menu.push_back(MenuEntry::item(title, true, action));
    std::unique_ptr<QMenu> built(SplitButton::buildMenu(menu, nullptr));
    // "&&" is how a menu shows one "&" instead of taking it for a shortcut.
    EXPECT_EQ(built->actions().at(0)->text(),
              QString::fromUtf8("Take “\u2068R&&D <b>plan.txt\u2069” out of the Waste bin"));
    EXPECT_EQ(row->toolTipAt(QPointF(40, 13)), QStringLiteral("/data/proj/R&D <b>plan.txt"));

    model->showNotice(QStringLiteral("“%1” isn't part of this scan").arg(QString::fromUtf8(odd)));
    EXPECT_EQ(caption(), QStringLiteral("“R&D <b>plan.txt” isn't part of this scan"));
}

} // namespace

TEST_F(CollectorViewTest, EveryTextCanBeReadWholeAtTheNarrowestColumn) {
    // The column is never narrower than 300; a text that is cut all the same is told whole in its tooltip.
    panel->resize(300, CollectorView::headerHeight + 20);
    const QString limit = QStringLiteral(
        "Live updates follow only part of this folder: the system's limit of watched folders is reached. "
        "Raise fs.inotify.max_user_watches to follow all of it.");
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"five items",
         [&] {
             for (const char* name : {"docs", "file.bin", "big", "small", "protected"})
                 model->collect(at(*model, name));
         }},
        {"countdown, to the Trash",
         [&] {
             model->collect(docs);
             panel->setMode(DeletionMode::moveToTrash);
             panel->emptyButton().click();
         }},
        {"countdown, for good",
         [&] {
             model->collect(docs);
             panel->setMode(DeletionMode::permanent);
             panel->emptyButton().click();
         }},
        {"a long notice", [&] { model->showNotice(limit); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->cancelDeletion();
        for (const auto& item : std::vector(model->collected()))
            model->uncollect(item.id);
        c.arrange();
        QCoreApplication::processEvents();
        for (const RunText* text : {&panel->titleText(), &panel->captionText()}) {
            SCOPED_TRACE(text->text().toStdString());
            if (!text->isElided()) continue;
            const QPoint centre = text->mapTo(panel.get(), text->rect().center());
            EXPECT_EQ(panel->fullTextAt(centre), text->text());
        }
    }
    EXPECT_FALSE(panel->captionText().isElided()) << "the longest notice reads whole in the narrowest column";
}

// A notice naming a folder of 250 characters cuts the name in its middle, as the menus do, instead of
// printing it whole over eight lines; the tooltip tells the notice whole.
TEST_F(CollectorViewTest, ANoticeCutsALongNameInItsMiddle) {
    panel->resize(300, CollectorView::headerHeight + 20);
    const QString name = QStringLiteral("Client project archive ") + QString(215, QLatin1Char('x')) +
                         QStringLiteral(" final copy");
    const QString notice = QStringLiteral("“%1” isn't part of this scan.").arg(name);
    model->showNotice(notice);
    QCoreApplication::processEvents();
    const RunText& text = panel->captionText();
    const qreal line = QFontMetricsF(AppFont::font(12)).lineSpacing();
    EXPECT_LE(text.heightForWidth(text.width()), std::ceil(2 * line)) << "at most two lines";
    EXPECT_TRUE(text.isElided());
    const QPoint centre = text.mapTo(panel.get(), text.rect().center());
    EXPECT_EQ(panel->fullTextAt(centre), notice);
}

TEST_F(CollectorViewTest, ANoticeStaysWhileThePointerRestsOnIt) {
    model->showNotice(QStringLiteral("Some files were not deleted."));
    QEnterEvent entered(inside(), inside(), panel->mapToGlobal(inside()));
    QCoreApplication::sendEvent(panel.get(), &entered);
    fixture.scheduler->advance(10s);
    EXPECT_EQ(caption(), QStringLiteral("Some files were not deleted."));
    // Leaving gives it its 3 seconds again.
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(panel.get(), &left);
    fixture.scheduler->advance(2900ms);
    EXPECT_EQ(caption(), QStringLiteral("Some files were not deleted."));
    fixture.scheduler->advance(200ms);
    EXPECT_NE(caption(), QStringLiteral("Some files were not deleted."));
}
