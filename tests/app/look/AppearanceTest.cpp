/*
 * Tests how Appearance decides between light and dark: from a fixed setting, from the platform
 * palette, and from a PortalColorScheme that reads the desktop portal over D-Bus. For the portal
 * cases, the PrivateBus fixture starts its own dbus-daemon and reads the bus address from its
 * first line of output. It hands out named connections, which TearDown disconnects before it kills
 * the daemon. A FakePortal registered on that bus answers Read calls and emits SettingChanged.
 * waitUntil runs the event loop so that replies and signals are delivered while a test waits.
 */
#include "look/Appearance.h"
#include "look/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Waits for a condition by running the event loop (D-Bus replies arrive as events); fails after a generous
// deadline instead of hanging. Nothing here waits for time to pass.
bool waitUntil(const std::function<bool()>& condition) {
    // The deadline is 10 seconds; the loop fails only after it expires.
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Runs events for at most 50 ms per round, so the condition and the deadline are checked
        // again between rounds.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A stand-in for the desktop portal's Settings interface: answers Read for the colour scheme (wrapped twice,
// as older portals do) and announces changes.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Stores the scheme value that Read reports until change() replaces it.
    explicit FakePortal(uint scheme) : m_scheme(scheme) {}

    // Updates the stored value before sending the signal, so a Read issued after the signal
    // reports the same scheme. The signal carries the group, the key and the value wrapped once,
    // from the portal's object path on the given bus.
    void change(QDBusConnection& bus, uint scheme) {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        bus.send(signal);
    }

public slots:
    // Exported as a D-Bus method through ExportAllSlots. The colour-scheme value comes back
    // wrapped in two variants, so the client must unwrap both levels.
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_scheme))));
        // Any other group or key gets 0, also wrapped twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(0u))));
    }

private:
    uint m_scheme;
};

// A private session bus for one test: its own dbus-daemon, stopped with the fixture.
class PrivateBus : public ::testing::Test {
protected:
    // --print-address=1 makes the daemon write its bus address to standard output. --nofork keeps
    // it as this QProcess's child, so TearDown's kill stops it.
    void SetUp() override {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        m_daemon.start();
        // A daemon that cannot start skips the test instead of failing it.
        if (!m_daemon.waitForStarted(10000)) GTEST_SKIP() << "dbus-daemon is not installed";
        // Waits until a whole line is available, or until no output arrives within 10 seconds.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        // Trimming removes the line's newline; an empty result means the daemon printed no
        // address.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty());
    }
    void TearDown() override {
        // Connections are closed before the daemon is killed.
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    // Records the name for TearDown. Qt keys connections by name, so using the same name twice
    // returns the same connection.
    QDBusConnection connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace

// A new Appearance starts on the Dark setting.
TEST(Appearance, FixedSettingsResolveWhateverTheSystemSays) {
    Appearance appearance;
    EXPECT_EQ(appearance.setting(), AppAppearance::Dark);
    EXPECT_TRUE(appearance.isDark());
    QSignalSpy changed(&appearance, &Appearance::isDarkChanged);
    appearance.setSetting(AppAppearance::Light);
    EXPECT_FALSE(appearance.isDark());
    // Setting Light again changes nothing, so the spy must still count one.
    appearance.setSetting(AppAppearance::Light);
    EXPECT_EQ(changed.count(), 1) << "only a real change notifies";
    appearance.setSetting(AppAppearance::Dark);
    EXPECT_TRUE(appearance.isDark());
}

TEST(Appearance, SystemWithoutAPortalFollowsThePlatformPalette) {
    // The offscreen platform's palette is light.
    Appearance appearance;
    appearance.setSetting(AppAppearance::System);
    EXPECT_FALSE(Appearance::platformPaletteIsDark());
    EXPECT_FALSE(appearance.isDark());
    // A portal object on no bus at all answers nothing: still the palette.
    Appearance unconnected(new PortalColorScheme(QDBusConnection(QStringLiteral("hv-no-such-bus"))));
    unconnected.setSetting(AppAppearance::System);
    EXPECT_FALSE(unconnected.isDark());
}

// Maps a portal value: 1 is dark and 2 is light; 0, unknown numbers and non-numbers give no
// preference. A value wrapped in a QDBusVariant is unwrapped first.
TEST(PortalColorScheme, SchemeValues) {
    EXPECT_EQ(PortalColorScheme::fromSchemeValue(QVariant(1u)), std::optional<bool>(true));
    EXPECT_EQ(PortalColorScheme::fromSchemeValue(QVariant(2u)), std::optional<bool>(false));
    EXPECT_EQ(PortalColorScheme::fromSchemeValue(QVariant(0u)), std::nullopt);
    EXPECT_EQ(PortalColorScheme::fromSchemeValue(QVariant(7u)), std::nullopt);
    EXPECT_EQ(PortalColorScheme::fromSchemeValue(QVariant(QStringLiteral("dark"))), std::nullopt);
    EXPECT_EQ(PortalColorScheme::fromSchemeValue(QVariant::fromValue(QDBusVariant(QVariant(1u)))),
              std::optional<bool>(true));
}

TEST_F(PrivateBus, SystemFollowsThePortalFromLightToDarkWithoutARestart) {
    QDBusConnection service = connect(QStringLiteral("hv-fake-portal"));
    ASSERT_TRUE(service.isConnected());
    FakePortal portal(2); // prefer light
    // ExportAllSlots makes Read callable at the portal's object path.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots));
    // Claims the portal's well-known name on the private bus, so the client's calls reach the
    // fake.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    QDBusConnection client = connect(QStringLiteral("hv-portal-client"));
    auto* scheme = new PortalColorScheme(client);
    Appearance appearance(scheme);
    appearance.setSetting(AppAppearance::System);
    // Waits for the reply to the client's first Read before checking the light result.
    ASSERT_TRUE(waitUntil([&] { return scheme->prefersDark().has_value(); }));
    EXPECT_FALSE(appearance.isDark());

    QSignalSpy changed(&appearance, &Appearance::isDarkChanged);
    portal.change(service, 1); // the desktop switches to dark
    // The SettingChanged signal, not a new Read, is what must turn the appearance dark; exactly
    // one change is counted.
    ASSERT_TRUE(waitUntil([&] { return appearance.isDark(); }));
    EXPECT_EQ(changed.count(), 1);

    // Other settings of the portal are not the colour scheme.
    QDBusMessage other = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                    QStringLiteral("org.freedesktop.portal.Settings"),
                                                    QStringLiteral("SettingChanged"));
    other << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color")
          << QVariant::fromValue(QDBusVariant(QVariant(2u)));
    // Both signals come from the same connection and arrive in order, so the accent-colour signal
    // is handled before the scheme change. It therefore has no effect visible to the wait that
    // follows.
    service.send(other);
    portal.change(service, 0); // no preference: back to the platform palette (light)
    ASSERT_TRUE(waitUntil([&] { return !appearance.isDark(); }));

    // A fixed setting ignores the portal.
    portal.change(service, 1);
    // Waits until the portal's dark preference is known, so the fixed Light setting is checked
    // against it.
    ASSERT_TRUE(waitUntil([&] { return scheme->prefersDark() == std::optional<bool>(true); }));
    appearance.setSetting(AppAppearance::Light);
    EXPECT_FALSE(appearance.isDark());
}

#include "AppearanceTest.moc"
