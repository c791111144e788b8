/*
 * Starts a dbus-daemon session bus for the test and hands out named connections to it, which are
 * dropped before the daemon is killed at destruction.
 */
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace hvtest {

// A private session bus for the test, ended with it.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        // Without the daemon, or if it gives no address within 20 seconds, the address stays empty
        // and isUp() is false.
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

} // namespace hvtest
