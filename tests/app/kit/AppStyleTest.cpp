/*
 * Installs the app style for an Appearance and checks the Fusion proxy style, the 13-px font and a
 * palette that follows the appearance setting, then restores the application's palette and font.
 */
#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <gtest/gtest.h>

TEST(AppStyle, FusionWithTheThemePaletteFollowingTheAppearance) {
    // The palette and font are application-wide, so they are saved here and put back at the end
    // for later tests.
    const QPalette oldPalette = QApplication::palette();
    const QFont oldFont = QApplication::font();
    {
        // This is scoped so the appearance is destroyed before the last check that nothing is
        // current.
        Appearance appearance;
        AppStyle::install(appearance);
        EXPECT_EQ(Appearance::current(), &appearance);
        const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
        ASSERT_NE(proxy, nullptr) << "Fusion, with the menu bar's keyboard mode shown";
        EXPECT_EQ(proxy->baseStyle()->name(), QStringLiteral("fusion"));
        EXPECT_EQ(QApplication::font().pixelSize(), 13);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.color(true));
        // Switching to Light updates the application palette without a second install.
        appearance.setSetting(AppAppearance::Light);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.color(false));
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), Theme::primaryText.color(false));
    }
    EXPECT_EQ(Appearance::current(), nullptr) << "a destroyed appearance is no longer current";
    QApplication::setPalette(oldPalette);
    QApplication::setFont(oldFont);
}
