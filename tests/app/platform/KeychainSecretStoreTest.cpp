#include "platform/linux/KeychainSecretStore.h"

#include "fakes/ChildProcess.h"
#include "fakes/ManualScheduler.h"
#include "platform/MemoryPreferences.h"
#include "services/InstallHistory.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

using namespace hv;
using Status = SecretStore::ReadResult::Status;

namespace {

// Stands in for the keyring's password window on the private bus: it records every request and refuses it,
// so no real window can come up and a prompt shows as a recorded call.
class RecordingPrompter final : public QDBusVirtualObject {
public:
    [[nodiscard]] QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        m_calls << message.interface() + QLatin1Char('.') + message.member();
        connection.send(
            message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no prompts here")));
        return true;
    }
    [[nodiscard]] const QStringList& calls() const { return m_calls; }

private:
    QStringList m_calls;
};

// The state of the login keyring, which the keyring aliases as its default collection.
enum class Login { unlocked, locked, missing };

[[maybe_unused]] void PrintTo(Login login, std::ostream* out) {
    *out << (login == Login::unlocked ? "unlocked" : login == Login::locked ? "locked" : "missing");
}

// A session bus and a GNOME Keyring of the test's own, with a keyring folder in a temporary HOME, and the
// recording prompter in place of the keyring's password window. The process's session bus becomes this one,
// so it must start before anything in the process uses D-Bus, and only once per process.
class PrivateKeyring {
public:
    explicit PrivateKeyring(Login login) {
        static bool used = false;
        if (std::exchange(used, true)) {
            m_problem = "one private keyring per process (ctest runs each test on its own)";
            return;
        }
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
        m_connected = true;
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(*address), connectionName);
        if (!bus.registerVirtualObject(QStringLiteral("/"), &m_prompter, QDBusConnection::SubPath) ||
            !bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")) ||
            !bus.registerService(QStringLiteral("org.gnome.keyring.PrivatePrompter"))) {
            m_problem = "the test's prompter cannot take its place on the private bus";
            return;
        }
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        // --unlock reads the login keyring's password from standard input and creates the keyring; without
        // it the keyring has no login collection and so no default one, as in a fresh session.
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (login != Login::missing) arguments << QStringLiteral("--unlock");
        if (!m_keyring.start(QStringLiteral("gnome-keyring-daemon"), arguments,
                             {QStringLiteral("HOME=") + m_home.path(),
                              QStringLiteral("XDG_DATA_HOME=") + m_home.filePath(QStringLiteral("data")),
                              QStringLiteral("XDG_RUNTIME_DIR=") + m_home.filePath(QStringLiteral("run")),
                              QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + QString::fromUtf8(*address)})) {
            m_problem = "gnome-keyring-daemon is not installed";
            return;
        }
        if (login != Login::missing) m_keyring.write("test-password");
        m_keyring.closeInput();

        const bool up = QTest::qWaitFor(
            [&] {
                return bus.isConnected() &&
                       bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            },
            10'000);
        if (!up) {
            m_problem = "no Secret Service appeared on the private bus";
            return;
        }
        if (login == Login::locked && !lockTheLoginKeyring(bus)) {
            m_problem = "the login keyring cannot be locked";
            return;
        }
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_replacedAddress = true;
        qputenv("DBUS_SESSION_BUS_ADDRESS", *address);
        if (!holdSessionBusOpenQuietly()) m_problem = "GIO's session bus cannot be prepared";
    }

    // A second collection, beside the login one that stays the default, holding the item under QtKeychain's
    // names; locked at the end, as a keyring that was once the default and is no longer opened at login.
    [[nodiscard]] QString addLockedCollectionHolding(const QString& service, const QString& account,
                                                     const QByteArray& data) {
        QDBusConnection bus(connectionName);
        QDBusMessage open =
            secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = bus.call(open, QDBus::Block, 10'000);
        if (opened.arguments().size() != 2) return {};
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        auto secret = [&](const QByteArray& value) {
            QDBusArgument argument;
            argument.beginStructure();
            argument << session << QByteArray() << value << QStringLiteral("text/plain");
            argument.endStructure();
            return QVariant::fromValue(argument);
        };
        // gnome-keyring's own call for a collection with a given password: the standard one would prompt.
        QDBusMessage create =
            secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                        QStringLiteral("CreateWithMasterPassword"));
        create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                               QStringLiteral("Old")}}
               << secret("old-password");
        const QDBusMessage created = bus.call(create, QDBus::Block, 10'000);
        if (created.arguments().size() != 1) return {};
        const QString collection = created.arguments().at(0).value<QDBusObjectPath>().path();

        qDBusRegisterMetaType<QMap<QString, QString>>();
        const QMap<QString, QString> attributes{
            {QStringLiteral("user"), account},
            {QStringLiteral("server"), service},
            {QStringLiteral("type"), QStringLiteral("base64")},
            {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
        QDBusMessage item = secretsCall(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                        QStringLiteral("CreateItem"));
        item << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Item.Label"),
                             QStringLiteral("old record")},
                            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                             QVariant::fromValue(attributes)}}
             << secret(data.toBase64()) << false;
        if (bus.call(item, QDBus::Block, 10'000).type() != QDBusMessage::ReplyMessage) return {};

        QDBusMessage alias =
            secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SetAlias"));
        alias << QStringLiteral("default")
              << QVariant::fromValue(
                     QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")));
        if (bus.call(alias, QDBus::Block, 10'000).type() != QDBusMessage::ReplyMessage) return {};
        if (!lock(bus, collection)) return {};
        return collection;
    }

    // How many items of `attributes` the collection holds (locked or not: searching asks nothing).
    [[nodiscard]] static int itemsIn(const QString& collection, const QString& service,
                                     const QString& account) {
        QDBusMessage search = secretsCall(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                          QStringLiteral("SearchItems"));
        qDBusRegisterMetaType<QMap<QString, QString>>();
        search << QVariant::fromValue(
            QMap<QString, QString>{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
        const QDBusMessage found = QDBusConnection(connectionName).call(search, QDBus::Block, 10'000);
        if (found.arguments().size() != 1) return -1;
        return int(qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)).size());
    }

    // Prompts the keyring asked the prompter for.
    [[nodiscard]] const QStringList& promptRequests() const { return m_prompter.calls(); }

    ~PrivateKeyring() {
        if (m_replacedAddress) {
            if (m_previousAddress.isEmpty())
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            else
                qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
        }
        m_keyring.stop();
        if (m_connected) QDBusConnection::disconnectFromBus(connectionName);
        m_bus.stop();
        // Only now, with the bus gone, may GIO's connection go too.
        if (m_gioConnection) m_gioUnref(m_gioConnection);
    }

    [[nodiscard]] const char* problem() const { return m_problem; }

private:
    static constexpr auto connectionName = "hv-keyring-test";

    static QDBusMessage secretsCall(const QString& path, const QString& interface, const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface,
                                              method);
    }

    // Locking asks nothing of the user; unlocking would.
    static bool lock(QDBusConnection& bus, const QString& collection) {
        QDBusMessage lock =
            secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
        return bus.call(lock, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
    }
    static bool lockTheLoginKeyring(QDBusConnection& bus) {
        return lock(bus, QStringLiteral("/org/freedesktop/secrets/collection/login"));
    }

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
    RecordingPrompter m_prompter;
    bool m_connected = false;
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
    PrivateKeyring keyring(Login::unlocked);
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

namespace {

// Forwards to the real store and counts the writes whose outcome has not come yet.
class WaitingStore final : public SecretStore {
public:
    explicit WaitingStore(SecretStore& inner) : m_inner(inner) {}
    void read(const QString& service, const QString& account, ReadDone done) override {
        m_inner.read(service, account, std::move(done));
    }
    void write(const QString& service, const QString& account, const QByteArray& data,
               WriteDone done) override {
        ++m_unanswered;
        m_inner.write(service, account, data,
                      [this, done = std::move(done)](bool written, const QString& error) {
                          --m_unanswered;
                          done(written, error);
                      });
    }
    [[nodiscard]] int unansweredWrites() const { return m_unanswered; }

private:
    SecretStore& m_inner;
    int m_unanswered = 0;
};

class KeychainWithoutAnUnlockedDefault : public testing::TestWithParam<Login> {};

} // namespace

// A fresh session's keyring has no default collection: writing there would have the keyring ask for the
// password of a new one over the app; a locked one would ask to be unlocked. The launch record asks
// nothing and keeps the settings copy alone.
TEST_P(KeychainWithoutAnUnlockedDefault, TheLaunchRecordNeverMakesTheKeyringPrompt) {
    PrivateKeyring keyring(GetParam());
    if (keyring.problem()) GTEST_SKIP() << keyring.problem();
    KeychainSecretStore real;
    WaitingStore store(real);
    hvtest::ManualScheduler scheduler;
    MemoryPreferences preferences;
    InstallHistory history({preferences, store, scheduler, QStringLiteral("2.4.0"), {}});

    std::optional<InstallHistory::Record> recorded;
    history.recordLaunch(QDateTime::currentDateTimeUtc(),
                         [&](const InstallHistory::Record& record) { recorded = record; });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return recorded.has_value() && store.unansweredWrites() == 0; }, 10'000));

    EXPECT_TRUE(keyring.promptRequests().isEmpty()) << keyring.promptRequests().join(", ").toStdString();
    const std::optional<QString> stored =
        preferences.stringValue(QString::fromLatin1(InstallHistory::preferencesKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(InstallHistory::decode(stored->toUtf8()), recorded);
    EXPECT_EQ(recorded->launchCount, 1);
    const SecretStore::ReadResult item = readItem(real, QString::fromLatin1(InstallHistory::keychainService),
                                                  QString::fromLatin1(InstallHistory::keychainAccount));
    EXPECT_EQ(item.status, Status::Failed);
}

INSTANTIATE_TEST_SUITE_P(States, KeychainWithoutAnUnlockedDefault,
                         testing::Values(Login::missing, Login::locked),
                         [](const testing::TestParamInfo<Login>& info) {
                             return info.param == Login::missing ? "NoDefaultCollection"
                                                                 : "DefaultCollectionLocked";
                         });

// The user made another keyring the default: the record from before sits in the old one, now locked. Reading
// it there would have the keyring ask for that keyring's password; the record counts as absent instead, and
// the new one goes into the default collection.
TEST(KeychainSecretStore, LeavesARecordInAnotherLockedCollectionAlone) {
    PrivateKeyring keyring(Login::unlocked);
    if (keyring.problem()) GTEST_SKIP() << keyring.problem();
    const QString service = QString::fromLatin1(InstallHistory::keychainService);
    const QString account = QString::fromLatin1(InstallHistory::keychainAccount);
    const QString old = keyring.addLockedCollectionHolding(service, account, "{\"old\":true}");
    ASSERT_FALSE(old.isEmpty()) << "the second collection cannot be made";
    KeychainSecretStore store;

    EXPECT_EQ(readItem(store, service, account).status, Status::NotFound);
    std::optional<bool> written;
    store.write(service, account, "new record", [&](bool ok, const QString&) { written = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 10'000));
    EXPECT_TRUE(*written);
    const SecretStore::ReadResult again = readItem(store, service, account);
    EXPECT_EQ(again.status, Status::Found);
    EXPECT_EQ(again.data, QByteArray("new record"));

    EXPECT_TRUE(keyring.promptRequests().isEmpty()) << keyring.promptRequests().join(", ").toStdString();
    const QString login = QStringLiteral("/org/freedesktop/secrets/collection/login");
    EXPECT_EQ(PrivateKeyring::itemsIn(login, service, account), 1);
    EXPECT_EQ(PrivateKeyring::itemsIn(old, service, account), 1);
}
