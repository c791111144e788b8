/*
 * Tests the Go menu's Back and Forward actions from AppMenus on a real ReportModel, inside a bare
 * QMainWindow with a label as its page. The fixture makes one folder report the model's only
 * source. It builds the menus with no commands on the window's menu bar, then shows the window and
 * waits for it to become active so that shortcuts reach it. Tests move between the sources page
 * and the report page with showReport, navigate the report, and then check its focus and the
 * actions' enabled state after shortcuts, platform keys and mouse side buttons. The last test
 * checks that F10 or Alt pressed alone opens the first menu.
 */
#include "fakes/ModelHarness.h"
#include "kit/KitFixture.h"
#include "report/ReportFixture.h"
#include "shell/AppMenus.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using hv::AppModel;
using hv::ReportModel;
using hvtest::at;

namespace {

// The Go menu's Back and Forward on a real report: shortcuts, the platform's keys and the mouse's buttons.
class GoMenuTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        model = harness.make();
        report = reports.folderReport("/data/proj");
        model->setSources({report->source()});
        model->reports()[report->source()->id()] = report;
        // Empty Commands: only Back, Forward and the app menu are exercised here.
        menus = std::make_unique<hv::AppMenus>(*model, *window.menuBar(), hv::AppMenus::Commands{});
        page = new QLabel(QStringLiteral("report"), &window);
        window.setCentralWidget(page);
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        // Shortcuts only fire once the window is active, so setup fails if it never becomes
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void showReport() {
        model->setPage(AppModel::Page::report(report->source()->id()));
        // Processing events lets the menus update their enabled state for the new page.
        QCoreApplication::processEvents();
    }

    void pressMouse(Qt::MouseButton button) {
        // Sends a single press, with no release, straight to the page label at (10, 10), its
        // global position mapped from the label. Each press must count as one step.
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, page->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(page, &press);
    }

    hvtest::ModelHarness harness;
    hvtest::ReportFixture reports;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<ReportModel> report;
    QMainWindow window;
    QLabel* page = nullptr;
    std::unique_ptr<hv::AppMenus> menus;
};

TEST_F(GoMenuTest, BackAndForwardWorkOnlyOnTheReportPage) {
    // The sources page is shown at first, so both actions are disabled and Ctrl+[ leaves the
    // report's focus alone.
    EXPECT_FALSE(menus->backAction()->isEnabled());
    EXPECT_FALSE(menus->forwardAction()->isEnabled());
    // The third argument is passed as true in every navigate call of these tests.
    report->navigate(at(*report, "big"), std::nullopt, true);
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), at(*report, "big")) << "the sources page is shown";

    showReport();
    EXPECT_TRUE(menus->backAction()->isEnabled());
    EXPECT_FALSE(menus->forwardAction()->isEnabled());
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), report->tree().root());
    EXPECT_TRUE(menus->forwardAction()->isEnabled());
    QTest::keyClick(&window, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(report->focus(), at(*report, "big"));
    // Forward is disabled again once the history's end is reached.
    EXPECT_FALSE(menus->forwardAction()->isEnabled());

    // Ctrl+] with no forward history does nothing.
    QSignalSpy forward(report.get(), &ReportModel::forwardStackChanged);
    QSignalSpy focus(report.get(), &ReportModel::focusChanged);
    QTest::keyClick(&window, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(forward.count(), 0);
    EXPECT_EQ(focus.count(), 0);

    // At the top of the report, back leaves it for the sources page.
    report->navigate(report->tree().root(), std::nullopt, true);
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    // Back at the root leaves the report, and with it the Back action is disabled.
    EXPECT_FALSE(model->page().isReport());
    EXPECT_FALSE(menus->backAction()->isEnabled());
}

TEST_F(GoMenuTest, ThePlatformKeysAndTheMouseButtonsGoBackAndForward) {
    // Back carries the Back key and every platform key binding for QKeySequence::Back; Forward
    // carries the Forward key.
    EXPECT_TRUE(menus->backAction()->shortcuts().contains(QKeySequence(Qt::Key_Back)));
    EXPECT_TRUE(menus->forwardAction()->shortcuts().contains(QKeySequence(Qt::Key_Forward)));
    for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Back))
        EXPECT_TRUE(menus->backAction()->shortcuts().contains(k));

    showReport();
    report->navigate(at(*report, "big"), std::nullopt, true);
    report->navigate(at(*report, "big/deep"), std::nullopt, true);
    QTest::keyClick(&window, Qt::Key_Back);
    EXPECT_EQ(report->focus(), at(*report, "big"));
    pressMouse(Qt::BackButton);
    EXPECT_EQ(report->focus(), report->tree().root()) << "one step per press";
    pressMouse(Qt::ForwardButton);
    EXPECT_EQ(report->focus(), at(*report, "big"));
    QTest::keyClick(&window, Qt::Key_Forward);
    EXPECT_EQ(report->focus(), at(*report, "big/deep"));
    // At the end of the forward history, another Forward press leaves the focus where it is.
    pressMouse(Qt::ForwardButton);
    EXPECT_EQ(report->focus(), at(*report, "big/deep"));
}

} // namespace

// The menu bar is reachable from the keyboard: F10, or Alt pressed and let go alone, opens its first menu;
// Alt used with another key, or with the pointer, opens nothing.
TEST_F(GoMenuTest, F10OrAltAloneOpensTheFirstMenu) {
    // The page gets keyboard focus so the key events below start from it.
    page->setFocusPolicy(Qt::StrongFocus);
    page->setFocus();
    QMenuBar* bar = window.menuBar();
    // Runs the keys and reports whether the first menu became the bar's active action. It then
    // closes the menu, clears the active action and refocuses the page, so each check starts from
    // the same state.
    const auto opensWith = [&](const std::function<void()>& keys) {
        keys();
        QCoreApplication::processEvents();
        const bool opened = bar->activeAction() == menus->appMenu()->menuAction();
        menus->appMenu()->close();
        bar->setActiveAction(nullptr);
        QCoreApplication::processEvents();
        page->setFocus();
        return opened;
    };
    EXPECT_TRUE(opensWith([&] { QTest::keyClick(page, Qt::Key_F10); }));
    EXPECT_TRUE(opensWith([&] {
        QTest::keyPress(page, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(page, Qt::Key_Alt);
    }));
    EXPECT_FALSE(opensWith([&] {
        QTest::keyPress(page, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
        QTest::keyRelease(page, Qt::Key_Alt);
    })) << "Alt+Left is Back";
    // A mouse press while Alt is held must also cancel the Alt-alone opening.
    EXPECT_FALSE(opensWith([&] {
        QTest::keyPress(page, Qt::Key_Alt, Qt::AltModifier);
        pressMouse(Qt::LeftButton);
        QTest::keyRelease(page, Qt::Key_Alt);
    }));
}
