/*
 * Resolves the user's appearance setting to dark or light and emits isDarkChanged only when the
 * result flips. resolve() runs at construction, after a setting change and whenever the portal's
 * preference changes. The process-wide current instance is held in a QPointer, so it reads as null
 * once that object is destroyed.
 */
#include "look/Appearance.h"

#include "look/PortalColorScheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
QPointer<Appearance> g_current;
}

Appearance::Appearance(PortalColorScheme* portal, QObject* parent) : QObject(parent), m_portal(portal) {
    // Capture the platform palette now: once the app applies the Theme's palette it no longer says anything
    // about the desktop.
    (void)platformPaletteIsDark();
    if (portal) {
        // Parenting the portal to the appearance makes it live and die with the appearance.
        portal->setParent(this);
        connect(portal, &PortalColorScheme::prefersDarkChanged, this, &Appearance::resolve);
    }
    resolve();
}

Appearance::~Appearance() = default;

void Appearance::setSetting(AppAppearance setting) {
    // Setting the same value again emits nothing and does not resolve.
    if (setting == m_setting) return;
    m_setting = setting;
    emit settingChanged();
    resolve();
}

void Appearance::resolve() {
    bool dark = true;
    switch (m_setting) {
    case AppAppearance::Dark:
        dark = true;
        break;
    case AppAppearance::Light:
        dark = false;
        break;
    case AppAppearance::System: {
        // With no portal, or a portal that gives no answer, the palette lightness cached at
        // start-up decides.
        const std::optional<bool> portal = m_portal ? m_portal->prefersDark() : std::nullopt;
        dark = portal.value_or(platformPaletteIsDark());
        break;
    }
    }
    // Switching from Dark to System while the portal prefers dark emits settingChanged but not
    // isDarkChanged.
    if (dark == m_isDark) return;
    m_isDark = dark;
    emit isDarkChanged();
}

Appearance* Appearance::current() {
    return g_current.data();
}

void Appearance::setCurrent(Appearance* appearance) {
    g_current = appearance;
}

bool Appearance::currentIsDark() {
    const Appearance* appearance = current();
    return appearance ? appearance->isDark() : true;
}

bool Appearance::platformPaletteIsDark() {
    // Measured once, on the first call, which the constructor makes. A window lightness below 128
    // of 255 counts as dark.
    static const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark;
}
