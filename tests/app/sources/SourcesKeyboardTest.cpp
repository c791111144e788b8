#include "SourcesFixture.h"

#include "kit/AccessibleRoles.h"
#include "kit/SegmentButton.h"
#include "kit/SplitButton.h"
#include "sources/FavoriteStar.h"
#include "sources/SourceActionButton.h"
#include "sources/SourceTile.h"
#include "sources/SourcesGrid.h"
#include "sources/SourcesView.h"
#include "sources/VolumesLayoutSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

using hv::Source;

class SourcesKeyboardTest : public SourcesTest {
protected:
    void SetUp() override {
        SourcesTest::SetUp();
        AccessibleRoles::install();
        model->setSources({volume("/media/v0", 100, 50), folder("/data/f0")});
    }
    static void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    // The focused control as a screen reader has it: its role and name.
    [[nodiscard]] static std::pair<QAccessible::Role, QString> focused() {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        return i ? std::pair(i->role(), i->text(QAccessible::Name))
                 : std::pair(QAccessible::NoRole, QString());
    }
    std::unique_ptr<hv::SourcesView> shown() {
        auto view = std::make_unique<hv::SourcesView>(*model, recording());
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1000, 520);
        view->show();
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
        return view;
    }
};

// Coming on screen the page takes the focus; Tab goes round the switch, each source's controls, "Scan a
// folder…" and the strip's buttons, every one named and in its role for screen readers.
TEST_F(SourcesKeyboardTest, TabGoesRoundEveryControlSourceBySourceEachNamedInItsRole) {
    const auto view = shown();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    using Role = QAccessible::Role;
    const std::vector<std::pair<Role, QString>> expected{
        {QAccessible::Grouping, QStringLiteral("Layout")},
        {QAccessible::Button, QStringLiteral("Scan Disk")},
        {QAccessible::Button, QStringLiteral("More actions for Disk")},
        {QAccessible::CheckBox, QStringLiteral("Favourite")},
        {QAccessible::Button, QStringLiteral("Scan f0")},
        {QAccessible::Button, QStringLiteral("More actions for f0")},
        {QAccessible::Button, QStringLiteral("Scan a folder…")},
        {QAccessible::Button, QStringLiteral("Halvenmoor")},
        {QAccessible::Button, QStringLiteral("Share Halvenmoor")},
    };
    std::vector<std::pair<Role, QString>> seen{focused()};
    for (size_t i = 1; i < expected.size() + 1; ++i) {
        key(Qt::Key_Tab);
        seen.push_back(focused());
    }
    ASSERT_EQ(seen.back(), expected.front()) << "round to the first";
    seen.pop_back();
    EXPECT_EQ(seen, expected);
}

// The layout switch is one stop whose arrows choose the layout; a screen reader hears two radio buttons.
TEST_F(SourcesKeyboardTest, TheLayoutSwitchTakesTheArrowsAndReadsAsRadioButtons) {
    const auto view = shown();
    hv::VolumesLayoutSwitch* sw = view->layoutSwitch();
    sw->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(sw);
    ASSERT_EQ(group->childCount(), 2);
    const auto checked = [&] {
        std::vector<bool> out;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(group->child(i)->role(), QAccessible::RadioButton);
            out.push_back(group->child(i)->state().checked);
        }
        return out;
    };
    EXPECT_EQ(group->child(0)->text(QAccessible::Name), QStringLiteral("Show as grid"));
    EXPECT_EQ(checked(), (std::vector<bool>{true, false}));
    key(Qt::Key_Right);
    EXPECT_EQ(model->volumesLayout(), hv::AppModel::VolumesLayout::list);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true}));
    key(Qt::Key_Left);
    EXPECT_EQ(model->volumesLayout(), hv::AppModel::VolumesLayout::grid);
    key(Qt::Key_Space);
    EXPECT_EQ(model->volumesLayout(), hv::AppModel::VolumesLayout::list);
    EXPECT_EQ(QApplication::focusWidget(), sw) << "the switch keeps the keyboard while the page changes";
}

// The star is a check box that space toggles through the model; the source's button keeps the keyboard when
// a scan turns it into Cancel, and names the source in every form.
TEST_F(SourcesKeyboardTest, TheStarAndTheSourceButtonWorkFromTheKeyboard) {
    const auto view = shown();
    hv::SourceTile* tile = view->grid()->tiles()[1];
    hv::FavoriteStar* star = tile->star();
    ASSERT_NE(star, nullptr);
    star->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(star->isChecked());
    key(Qt::Key_Space);
    EXPECT_EQ(calls, std::vector<std::string>{"toggleFavorite /data/f0"});
    EXPECT_FALSE(star->isChecked()) << "only the model checks it";
    star->setOn(true);
    EXPECT_TRUE(star->isChecked());

    auto* split = qobject_cast<SplitButton*>(tile->actionButton()->button());
    ASSERT_NE(split, nullptr);
    QWidget* scan = split->mainSegment();
    scan->setFocus(Qt::TabFocusReason);
    Source& f0 = *model->sources()[1];
    f0.setState(Source::State::scanning());
    QCoreApplication::processEvents();
    QWidget* cancel = tile->actionButton()->button();
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel the scan of f0"));
}

// Mounts that come and go rebuild the list: the keyboard stays on the control it was on, of the same source
// or of the one that takes its place, and never falls out to the strip.
TEST_F(SourcesKeyboardTest, TheFocusStaysWithItsSourceWhenTheListIsBuiltAgain) {
    for (const auto layout : {hv::AppModel::VolumesLayout::list, hv::AppModel::VolumesLayout::grid}) {
        SCOPED_TRACE(layout == hv::AppModel::VolumesLayout::list ? "rows" : "tiles");
        model->setVolumesLayout(layout);
        const auto v0 = volume("/media/v0", 100, 50);
        const auto f1 = folder("/data/f1");
        const auto f2 = folder("/data/f2");
        model->setSources({v0, f1, f2});
        const auto view = shown();
        const auto named = [](const char* name) {
            for (QWidget* w : QApplication::allWidgets())
                if (w->isVisible() && w->accessibleName() == QLatin1String(name)) return w;
            return static_cast<QWidget*>(nullptr);
        };
        QWidget* more = named("More actions for f1");
        ASSERT_NE(more, nullptr);
        more->setFocus(Qt::TabFocusReason);

        model->setSources({f1, f2});
        QCoreApplication::processEvents();
        EXPECT_EQ(focused().second, QStringLiteral("More actions for f1")) << "a volume gone above";
        model->setSources({volume("/media/v9", 100, 50), f1, f2});
        QCoreApplication::processEvents();
        EXPECT_EQ(focused().second, QStringLiteral("More actions for f1")) << "a volume mounted above";
        model->setSources({f2});
        QCoreApplication::processEvents();
        EXPECT_EQ(focused().second, QStringLiteral("More actions for f2")) << "its own source gone";
        model->setSources({});
        QCoreApplication::processEvents();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget())) << "nothing left: still on the page";
    }
}

} // namespace
