#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

TEST(AppStyle, FusionWithTheThemePaletteFollowingTheAppearance) {
    const QPalette oldPalette = QApplication::palette();
    const QFont oldFont = QApplication::font();
    {
        Appearance appearance;
        AppStyle::install(appearance);
        EXPECT_EQ(Appearance::current(), &appearance);
        EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
        EXPECT_EQ(QApplication::font().pixelSize(), 13);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.color(true));
        appearance.setSetting(AppAppearance::Light);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.color(false));
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), Theme::primaryText.color(false));
    }
    EXPECT_EQ(Appearance::current(), nullptr) << "a destroyed appearance is no longer current";
    QApplication::setPalette(oldPalette);
    QApplication::setFont(oldFont);
}
