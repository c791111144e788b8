#include "platform/linux/KeychainSecretStore.h"

#include "fakes/ChildProcess.h"
#include "fakes/ManualScheduler.h"
#include "platform/MemoryPreferences.h"
#include "services/InstallHistory.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>

using namespace hv;
using Status = SecretStore::ReadResult::Status;

namespace {

// A session bus and an unlocked GNOME Keyring of the test's own, with a keyring folder in a temporary HOME.
// The process's session bus becomes this one, so it must start before anything in the process uses D-Bus.
class PrivateKeyring {
public:
    PrivateKeyring() {
        if (!m_bus.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")})) {
            m_problem = "dbus-daemon is not installed";
            return;
        }
        const std::optional<QByteArray> address = m_bus.readLine(10'000);
        if (!address || address->isEmpty()) {
            m_problem = "the private session bus did not start";
            return;
        }
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        // --unlock reads the login keyring's password from standard input and creates the keyring.
        if (!m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                             {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                              QStringLiteral("--components=secrets")},
                             {QStringLiteral("HOME=") + m_home.path(),
                              QStringLiteral("XDG_DATA_HOME=") + m_home.filePath(QStringLiteral("data")),
                              QStringLiteral("XDG_RUNTIME_DIR=") + m_home.filePath(QStringLiteral("run")),
                              QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + QString::fromUtf8(*address)})) {
            m_problem = "gnome-keyring-daemon is not installed";
            return;
        }
        m_keyring.write("test-password");
        m_keyring.closeInput();

        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromUtf8(*address), QStringLiteral("hv-keyring-test"));
        const bool up = QTest::qWaitFor(
            [&] {
                return bus.isConnected() &&
                       bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            },
            10'000);
        QDBusConnection::disconnectFromBus(QStringLiteral("hv-keyring-test"));
        if (!up) {
            m_problem = "no Secret Service appeared on the private bus";
            return;
        }
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_replacedAddress = true;
        qputenv("DBUS_SESSION_BUS_ADDRESS", *address);
        if (!holdSessionBusOpenQuietly()) m_problem = "GIO's session bus cannot be prepared";
    }

    ~PrivateKeyring() {
        if (m_replacedAddress) {
            if (m_previousAddress.isEmpty())
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            else
                qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
        }
        m_keyring.stop();
        m_bus.stop();
        // Only now, with the bus gone, may GIO's connection go too.
        if (m_gioConnection) m_gioUnref(m_gioConnection);
    }

    [[nodiscard]] const char* problem() const { return m_problem; }

private:
    // libsecret talks over GIO's shared session-bus connection, which by default raises SIGTERM in the whole
    // process when its bus goes away, as ours does at the end of the test. Taking that connection first
    // (GIO is loaded at run time here; the project does not build against it) and turning that off keeps
    // the test process alive; holding a reference keeps libsecret on this very connection.
    bool holdSessionBusOpenQuietly() {
        m_gio = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!m_gio) return false;
        using BusGetSync = void* (*)(int busType, void* cancellable, void** error);
        using SetExitOnClose = void (*)(void* connection, int exitOnClose);
        const auto busGetSync = reinterpret_cast<BusGetSync>(::dlsym(m_gio, "g_bus_get_sync"));
        const auto setExitOnClose =
            reinterpret_cast<SetExitOnClose>(::dlsym(m_gio, "g_dbus_connection_set_exit_on_close"));
        m_gioUnref = reinterpret_cast<void (*)(void*)>(::dlsym(m_gio, "g_object_unref"));
        if (!busGetSync || !setExitOnClose || !m_gioUnref) return false;
        constexpr int sessionBus = 2; // G_BUS_TYPE_SESSION
        m_gioConnection = busGetSync(sessionBus, nullptr, nullptr);
        if (!m_gioConnection) return false;
        setExitOnClose(m_gioConnection, 0);
        return true;
    }

    QTemporaryDir m_home;
    hvtest::ChildProcess m_bus;
    hvtest::ChildProcess m_keyring;
    const char* m_problem = nullptr;
    QByteArray m_previousAddress;
    bool m_replacedAddress = false;
    void* m_gio = nullptr; // never closed: GIO stays loaded for the process anyway
    void* m_gioConnection = nullptr;
    void (*m_gioUnref)(void*) = nullptr;
};

SecretStore::ReadResult readItem(SecretStore& store, const QString& service, const QString& account) {
    std::optional<SecretStore::ReadResult> answer;
    store.read(service, account, [&](const SecretStore::ReadResult& result) { answer = result; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    return answer.value_or(SecretStore::ReadResult{});
}

} // namespace

TEST(KeychainSecretStore, KeepsTheLaunchRecordInARealKeyring) {
    PrivateKeyring keyring;
    if (keyring.problem()) GTEST_SKIP() << keyring.problem();
    KeychainSecretStore store;
    const QString service = QString::fromLatin1(InstallHistory::keychainService);
    const QString account = QString::fromLatin1(InstallHistory::keychainAccount);

    EXPECT_EQ(readItem(store, service, account).status, Status::NotFound);

    hvtest::ManualScheduler scheduler;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<InstallHistory::Record> first;
    {
        MemoryPreferences preferences;
        InstallHistory history({preferences, store, scheduler, QStringLiteral("2.4.0"), {}});
        history.recordLaunch(now, [&](const InstallHistory::Record& record) { first = record; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 10'000));
    }
    // The write runs in the background of the keyring: read until it shows.
    std::optional<InstallHistory::Record> stored;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const SecretStore::ReadResult answer = readItem(store, service, account);
            if (answer.status == Status::Found) stored = InstallHistory::decode(answer.data);
            return stored.has_value();
        },
        10'000));
    EXPECT_EQ(stored, first);

    // The preferences are gone; the keyring's copy carries the record on.
    MemoryPreferences freshPreferences;
    InstallHistory again({freshPreferences, store, scheduler, QStringLiteral("2.5.0"), {}});
    std::optional<InstallHistory::Record> second;
    again.recordLaunch(now.addDays(1), [&](const InstallHistory::Record& record) { second = record; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 10'000));
    EXPECT_EQ(second->firstOpen, first->firstOpen);
    EXPECT_EQ(second->firstVersion, QStringLiteral("2.4.0"));
    EXPECT_EQ(second->launchCount, 2);
}
