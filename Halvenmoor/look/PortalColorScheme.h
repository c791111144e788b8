#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The desktop's colour scheme from the XDG desktop portal (org.freedesktop.portal.Settings,
// "org.freedesktop.appearance" / "color-scheme"), read once asynchronously and then followed through the
// portal's SettingChanged signal. No portal, a failed read and "no preference" all mean "no answer".
class PortalColorScheme : public QObject {
    Q_OBJECT

public:
    // Subscribes on `bus` and sends the first read. The connection is copied (Qt shares it); nothing blocks.
    explicit PortalColorScheme(const QDBusConnection& bus, QObject* parent = nullptr);

    // True for "prefer dark", false for "prefer light", nothing when the portal gave no preference (yet).
    [[nodiscard]] std::optional<bool> prefersDark() const { return m_prefersDark; }

    // Maps a color-scheme value (0 no preference, 1 dark, 2 light; any variant nesting) to prefersDark.
    [[nodiscard]] static std::optional<bool> fromSchemeValue(const QVariant& value);

signals:
    void prefersDarkChanged();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void onReadFinished(QDBusPendingCallWatcher* call);
    void set(std::optional<bool> prefersDark);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
    bool m_sawSignal = false;
};
