#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using hv::SingleInstance;

namespace {

// A private session bus for the test, ended with it.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) return;
        m_process.start(daemon, {"--session", "--nofork", "--nosyslog", "--print-address=1"});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(20'000)) return;
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_process.kill();
        m_process.waitForFinished();
    }
    [[nodiscard]] bool isUp() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_process;
    QString m_address;
    QStringList m_names;
};

} // namespace

TEST(SingleInstance, ASecondLaunchActivatesTheFirst) {
    PrivateBus bus;
    if (!bus.isUp()) GTEST_SKIP() << "no dbus-daemon";
    int activations = 0;
    {
        SingleInstance first(bus.connect("hv-first"));
        QObject::connect(&first, &SingleInstance::activateRequested, [&] { ++activations; });
        ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
        SingleInstance second(bus.connect("hv-second"));
        EXPECT_EQ(second.claim(), SingleInstance::Role::secondary);
        EXPECT_EQ(activations, 1);
    }
    // Once the first has gone, the name is free again.
    SingleInstance third(bus.connect("hv-third"));
    EXPECT_EQ(third.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstance, WithoutABusTheAppRunsAlone) {
    SingleInstance alone(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "hv-none"));
    EXPECT_EQ(alone.claim(), SingleInstance::Role::primary);
    QDBusConnection::disconnectFromBus("hv-none");
}
