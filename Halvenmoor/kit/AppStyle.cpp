/*
 * Sets the application-wide style, font and palette from one Appearance, refreshes the palette on
 * each dark-mode change, and turns on focus rings and the accessibility factory.
 */
#include "kit/AppStyle.h"

#include "kit/AccessibleRoles.h"
#include "kit/FocusRing.h"
#include "kit/MenuBarFocusStyle.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ThemePalette.h"

#include <QApplication>
#include <QStyleFactory>

namespace AppStyle {

void install(Appearance& appearance) {
    Appearance::setCurrent(&appearance);
    // Fusion is wrapped in MenuBarFocusStyle.
    QApplication::setStyle(new MenuBarFocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QApplication::setFont(AppFont::font(13));
    // The lambda holds `appearance` by reference, so it must outlive the connection to qApp.
    const auto apply = [&appearance] { QApplication::setPalette(ThemePalette::build(appearance.isDark())); };
    apply();
    QObject::connect(&appearance, &Appearance::isDarkChanged, qApp, apply);
    FocusRing::track();
    AccessibleRoles::install();
}

} // namespace AppStyle
