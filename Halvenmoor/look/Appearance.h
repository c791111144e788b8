#pragma once

#include "look/AppAppearance.h"

#include <QObject>
#include <QPointer>

class PortalColorScheme;

// The appearance the app paints in: the user's setting resolved to dark or light. "system" follows the
// desktop portal while it answers, else the lightness the platform palette had at start-up. Views resolve
// palette colours with isDark() at paint time; the shell installs one instance as current().
class Appearance : public QObject {
    Q_OBJECT

public:
    // `portal` may be null (no session bus); the appearance takes ownership of it. Starts with the setting
    // dark, the app's default.
    explicit Appearance(PortalColorScheme* portal = nullptr, QObject* parent = nullptr);
    ~Appearance() override;

    void setSetting(AppAppearance setting);
    [[nodiscard]] AppAppearance setting() const { return m_setting; }

    // Whether colours resolve to their dark values now.
    [[nodiscard]] bool isDark() const { return m_isDark; }

    // The instance views paint with; null before the shell installs one. Not owned.
    [[nodiscard]] static Appearance* current();
    static void setCurrent(Appearance* appearance);
    // current()->isDark(), or dark (the app's default) when none is installed.
    [[nodiscard]] static bool currentIsDark();

    // Whether the platform palette was dark when first asked (before the app applied its own palette).
    [[nodiscard]] static bool platformPaletteIsDark();

signals:
    void settingChanged();
    void isDarkChanged();

private:
    void resolve();

    QPointer<PortalColorScheme> m_portal;
    AppAppearance m_setting = AppAppearance::Dark;
    bool m_isDark = true;
};
