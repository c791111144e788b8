/*
 * Tests the report page's per-item actions. One test opens the context menu through the view's
 * chart hook, and the other uses Space to toggle the shared quick look, seen through a recording
 * panel. Tear-down clears the shared quick look's panel, so a panel owned by one test does not
 * outlive it.
 */
#include "ReportPageFixture.h"
#include "report/PreviewPanel.h"
#include "report/QuickLook.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stands in for a preview panel by recording each file it is asked to show and whether it is up,
// so no window is needed.
class RecordingPanel final : public hv::PreviewPanel {
public:
    [[nodiscard]] bool isShown() const override { return shown; }
    void showFile(const std::string& path) override {
        shown = true;
        files.push_back(path);
    }
    void hidePanel() override { shown = false; }
    bool shown = false;
    std::vector<std::string> files;
};

class ReportItemActionsTest : public ReportPageTest {
protected:
    void TearDown() override {
        hv::QuickLook::shared().setPanel(nullptr);
        ReportPageTest::TearDown();
    }
    // The menu is looked up as a child of the view, so an empty list means no menu was made.
    [[nodiscard]] QList<QMenu*> menus() const { return view->findChildren<QMenu*>(); }
};

} // namespace

// The page's menu hook (chart segments and legend rows) opens the item menu only for a single node.
TEST_F(ReportItemActionsTest, TheMenuOpensForSingleNodesOnly) {
    makeView();
    // No target, the root's "smaller" segment and the hidden segment: none of these is a single
    // node.
    const std::vector<std::optional<hv::SegmentKey>> nothing{
        std::nullopt, hv::SegmentKey::smaller(report->tree().root()), hv::SegmentKey::hidden()};
    for (const auto& target : nothing) {
        view->hooks().chartContextMenu(QPoint(10, 10), target);
        EXPECT_TRUE(menus().empty());
    }
    view->hooks().chartContextMenu(QPoint(10, 10), hv::SegmentKey::node(at("docs")));
    ASSERT_EQ(menus().size(), 1);
    QMenu* menu = menus().front();
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), QString::fromUtf8("Expand “\u2068docs\u2069”"));
    EXPECT_EQ(menu->actions().back()->text(), QString::fromUtf8("Put “\u2068docs\u2069” in the Waste bin"));
    menu->close();
}

// Space previews the node the keys act on (the focus while nothing is hovered); again closes it.
TEST_F(ReportItemActionsTest, SpaceTogglesThePreviewOfTheTargetNode) {
    RecordingPanel panel;
    hv::QuickLook::shared().setPanel(&panel);
    makeView();
    QTest::keyClick(view.get(), Qt::Key_Space);
    // With nothing hovered the target is the focus, here the root /data/proj.
    EXPECT_EQ(panel.files, std::vector<std::string>{"/data/proj"});
    EXPECT_TRUE(panel.shown);
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_FALSE(panel.shown);

    // A hovered legend row takes over from the focus as the key target.
    report->setListHover(hv::SegmentKey::node(at("docs/a.txt")));
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(panel.files.back(), "/data/proj/docs/a.txt");
    EXPECT_TRUE(panel.shown);
}
