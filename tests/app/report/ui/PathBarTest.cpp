/*
 * Tests the path bar, which shows the report's focus as a row of crumbs inside a toolbar capsule
 * and folds middle crumbs behind a collapse button when width runs short. A four-level folder
 * chain under the root Proj yields several candidate rows, from the full one to the most folded.
 * The tests resize the bar across those row widths, click crumbs and folded-menu entries, and
 * check that names with markup or ampersands show literally. They also drive the capsule's width
 * animation through the fixture's clock in both layout directions.
 */
#include "report/ui/PathBar.h"
#include "ToolbarFixture.h"
#include "kit/ToolbarCapsule.h"
#include "report/ui/PathCollapseButton.h"
#include "report/ui/PathCrumb.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using hv::PathBar;
using hv::PathBarContent;
using hv::PathCrumb;
using hv::ReportModel;
using hvtest::at;
using Spec = hv::test::Spec;

namespace {

// Root, four nested folders with one file at the bottom, plus a small top-level file beside alpha.
Spec deepTree() {
    return Spec::dir(
        "",
        {Spec::dir("alpha",
                   {Spec::dir("beta", {Spec::dir("gamma", {Spec::dir("delta", {Spec::file("f", 10)})})})}),
         Spec::file("top", 1)});
}

// Collects the crumb titles in the bar's own order, so whole rows can be compared at once.
std::vector<QString> titles(const PathBar& bar) {
    std::vector<QString> out;
    for (const PathCrumb* crumb : bar.crumbs())
        out.push_back(crumb->title());
    return out;
}

// The text a person sees for a tooltip or label: markup rendered when Qt would take it as markup.
QString seen(const QString& text) {
    QTextDocument doc;
    // Branches on Qt::mightBeRichText so that a string is rendered as a tooltip or label given it
    // would be, and markup is stripped only where Qt would honour it.
    if (Qt::mightBeRichText(text))
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    return doc.toPlainText();
}

class PathBarTest : public hvtest::ToolbarTest {
protected:
    std::shared_ptr<ReportModel> model = fixture.folderReport("/data/Proj", deepTree());
    // Horizontal space the capsule's shadow takes on both sides; a row fits when the bar is at
    // least its width plus this.
    int margins = ToolbarCapsule::shadowMargins().left() + ToolbarCapsule::shadowMargins().right();
};

TEST_F(PathBarTest, ShowsTheWidestRowThatFitsItsWidthElseTheMostFolded) {
    model->navigate(at(*model, "alpha/beta/gamma/delta"), std::nullopt, true);
    PathBar bar(*model);
    bar.show();
    const std::vector<PathBarContent::Row> rows = bar.content().rows();
    // The loop relies on rows ordered from widest (index 0, every crumb) to most folded (last).
    ASSERT_EQ(rows.size(), 4u);
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        // A bar exactly a row's width plus margins shows that row, and one pixel less falls to the
        // next, more folded row; below the last row the bar stays on the last row.
        bar.resize(PathBar::rowWidth(rows[k]) + margins, bar.sizeHint().height());
        EXPECT_EQ(bar.shownRow(), k);
        EXPECT_EQ(bar.capsuleRect().width(), PathBar::rowWidth(rows[k]));
        // Only the full row has no collapse button, because every folded row hides some crumbs
        // behind it.
        EXPECT_EQ(bar.collapseButton() != nullptr, k > 0);
        bar.resize(PathBar::rowWidth(rows[k]) + margins - 1, bar.sizeHint().height());
        EXPECT_EQ(bar.shownRow(), std::min<size_t>(k + 1, rows.size() - 1));
    }
    // 40 px is narrower than any row, yet the most folded row still shows, keeping just the root
    // and the current crumb.
    bar.resize(40, bar.sizeHint().height());
    EXPECT_EQ(titles(bar), (std::vector<QString>{"Proj", "delta"}));
    // The preferred width is the widest row and the minimum width is the most folded one.
    EXPECT_EQ(bar.sizeHint().width(), PathBar::rowWidth(rows.front()) + margins);
    EXPECT_EQ(bar.minimumSizeHint().width(), PathBar::rowWidth(rows.back()) + margins);
}

TEST_F(PathBarTest, CrumbsAndTheFoldedMenuOpenFoldersAndFollowTheReport) {
    PathBar bar(*model);
    bar.resize(2000, bar.sizeHint().height());
    bar.show();
    ASSERT_EQ(titles(bar), std::vector<QString>{"Proj"});
    EXPECT_FALSE(bar.crumbs().front()->isEnabled()) << "the current crumb does not react";

    model->navigate(at(*model, "alpha/beta/gamma/delta"), std::nullopt, true);
    EXPECT_EQ(titles(bar), (std::vector<QString>{"Proj", "alpha", "beta", "gamma", "delta"}));
    // Index 2 is beta (Proj, alpha, beta…); clicking it moves the focus there, and the row then
    // ends at beta.
    QTest::mouseClick(bar.crumbs()[2], Qt::LeftButton);
    EXPECT_EQ(model->focus(), at(*model, "alpha/beta"));
    EXPECT_EQ(titles(bar), (std::vector<QString>{"Proj", "alpha", "beta"}));

    // Back to delta, so that at minimum width alpha, beta and gamma are folded into the menu.
    model->goBack();
    bar.resize(bar.minimumSizeHint().width(), bar.height());
    ASSERT_NE(bar.collapseButton(), nullptr);
    std::unique_ptr<QMenu> menu(bar.collapseButton()->makeMenu(nullptr));
    // The menu lists the folded folders in path order, so entry 1 opens alpha/beta and counts as a
    // navigation that Back can undo.
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "alpha");
    menu->actions()[1]->trigger();
    EXPECT_EQ(model->focus(), at(*model, "alpha/beta"));
    model->goBack();
    EXPECT_EQ(model->focus(), at(*model, "alpha/beta/gamma/delta")) << "choosing was recorded";

    // Showing hidden info appends a crumb after the focus, so the focus's crumb stops being the
    // current one.
    model->setShowsHiddenInfo(true);
    EXPECT_EQ(titles(bar).back(), "hidden space…");
    EXPECT_TRUE(bar.crumbs()[bar.crumbs().size() - 2]->isEnabled()) << "the focus's crumb leaves the view";
}

TEST_F(PathBarTest, NamesShowAsTheyAreInCrumbsTooltipsAndTheMenu) {
    // Carries tags, an ampersand and enough words to pass the crumb's maximum width, so all three
    // kinds of literal display are tested at once.
    const std::string longName = "<b>Tom & Jerry<br>and a long tail of words that does not fit";
    std::shared_ptr<ReportModel> odd = fixture.folderReport(
        "/data/x",
        Spec::dir("", {Spec::dir("A&B", {Spec::dir("c", {Spec::dir(longName, {Spec::file("f", 1)})})})}));
    odd->navigate(at(*odd, "A&B/c/" + longName), std::nullopt, true);
    QWidget window;
    auto* bar = new PathBar(*odd, &window);
    auto* other = new QPushButton("other", &window);
    other->move(0, 60);
    // At minimum width A&B and c fold into the menu, leaving x, the button and the long crumb.
    bar->resize(bar->minimumSizeHint().width(), bar->sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const PathCrumb* cut = bar->crumbs().back();
    EXPECT_EQ(cut->title(), QString::fromStdString(longName));
    EXPECT_LE(cut->width(), PathCrumb::kMaxWidth);
    EXPECT_TRUE(cut->shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(seen(cut->toolTip()), QString::fromStdString(longName));

    std::unique_ptr<QMenu> menu(bar->collapseButton()->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    const QString entry = menu->actions()[0]->text();
    // Qt reads a single '&' in action text as a mnemonic marker, so the entry must carry it
    // doubled; the replace undoes the doubling.
    EXPECT_TRUE(QKeySequence::mnemonic(entry).isEmpty()) << "no Alt shortcut made of a name";
    EXPECT_EQ(QString(entry).replace("&&", "&"), "A&B");

    // No crumb turns "&B" into Alt+B.
    bar->resize(2000, bar->height());
    // Focus goes to an unrelated widget, so Alt+B could reach the bar only as a shortcut.
    other->setFocus();
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(odd->focus(), at(*odd, "A&B/c/" + longName));
}

} // namespace

namespace {

// Speed factor 1 gives the normal duration: 0.1 s of m_now lands mid-move, and 0.21 s in total
// lands past the end.
TEST_F(PathBarTest, MovingTheFocusAnimatesTheCapsuleOverAFifthOfASecond) {
    PathBar bar(*model);
    bar.resize(2000, bar.sizeHint().height());
    bar.show();
    const qreal before = bar.capsuleRect().width();
    Motion::setSpeedFactor(1);
    model->navigate(at(*model, "alpha/beta"), std::nullopt, true);
    // The shown row switches at once, so its width is the animation's target while the capsule
    // still moves.
    const qreal after = PathBar::rowWidth(bar.content().rows()[bar.shownRow()]);
    m_now += 0.1;
    FrameTicker::shared().tick();
    EXPECT_GT(bar.capsuleRect().width(), before);
    EXPECT_LT(bar.capsuleRect().width(), after);
    m_now += 0.11;
    FrameTicker::shared().tick();
    EXPECT_EQ(bar.capsuleRect().width(), after);

    // The hidden-space view is no move: its crumb shows at once.
    model->setShowsHiddenInfo(true);
    EXPECT_EQ(bar.capsuleRect().width(), PathBar::rowWidth(bar.content().rows()[bar.shownRow()]));
}

// Right to left the capsule stands at the bar's right end, the root crumb first at the right with "…"
// just left of it, and a move grows the capsule leftwards while the crumbs keep their place on screen.
TEST_F(PathBarTest, RightToLeftMirrorsTheRowAndGrowsFromTheRightEdge) {
    model->navigate(at(*model, "alpha/beta/gamma/delta"), std::nullopt, true);
    PathBar bar(*model);
    bar.setLayoutDirection(Qt::RightToLeft);
    bar.move(400, 100);
    const std::vector<PathBarContent::Row> rows = bar.content().rows();
    // Four pixels of slack above row 2 still show row 2, because the next wider row needs its full
    // width.
    bar.resize(PathBar::rowWidth(rows[2]) + margins + 4, bar.sizeHint().height());
    bar.show();
    ASSERT_EQ(bar.shownRow(), 2u);
    // The capsule's inner area within the bar; right to left, the capsule's right edge sits on its
    // right edge.
    const QRectF inner = ToolbarCapsule::capsuleIn(QRectF(bar.rect()));
    EXPECT_EQ(bar.capsuleRect().right(), inner.right());
    ASSERT_EQ(titles(bar), (std::vector<QString>{"Proj", "gamma", "delta"}));
    // X of a widget's left edge in bar coordinates; a larger value means further right.
    const auto left = [&](QWidget* w) { return w->mapTo(&bar, QPoint(0, 0)).x(); };
    const std::vector<PathCrumb*> crumbs = bar.crumbs();
    ASSERT_NE(bar.collapseButton(), nullptr);
    // From the right the order is root, collapse button, gamma, delta.
    EXPECT_GT(left(crumbs[0]), left(bar.collapseButton()));
    EXPECT_GT(left(bar.collapseButton()), left(crumbs[1]));
    EXPECT_GT(left(crumbs[1]), left(crumbs[2]));
    EXPECT_GE(left(crumbs[2]), bar.capsuleRect().left());
    EXPECT_LE(left(crumbs[0]) + crumbs[0]->width(), bar.capsuleRect().right());
    // The "…" menu hangs from the button's right edge.
    QTest::mouseClick(bar.collapseButton(), Qt::LeftButton);
    auto* menu = bar.collapseButton()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // The menu's right edge equals the button's last pixel column in global coordinates.
    EXPECT_EQ(menu->geometry().right(),
              bar.collapseButton()->mapToGlobal(QPoint(bar.collapseButton()->width() - 1, 0)).x());
    menu->close();

    // Going up shrinks the row: halfway through, the root crumb has not moved.
    const int root = left(crumbs[0]);
    Motion::setSpeedFactor(1);
    model->navigate(at(*model, "alpha"), std::nullopt, true);
    m_now += 0.1;
    FrameTicker::shared().tick();
    EXPECT_EQ(bar.capsuleRect().right(), inner.right());
    // Halfway through, the capsule is still wider than the new row while its right edge stays put.
    EXPECT_GT(bar.capsuleRect().width(), PathBar::rowWidth(bar.content().rows()[bar.shownRow()]));
    EXPECT_EQ(left(bar.crumbs()[0]), root);
    m_now += 0.11;
    FrameTicker::shared().tick();
    EXPECT_EQ(bar.capsuleRect().width(), PathBar::rowWidth(bar.content().rows()[bar.shownRow()]));
    EXPECT_EQ(left(bar.crumbs()[0]), root);
}

} // namespace
