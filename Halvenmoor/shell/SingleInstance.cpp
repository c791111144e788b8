#include "shell/SingleInstance.h"

#include "platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace hv {

namespace {
const QString objectPath = QStringLiteral("/");
}

SingleInstance::SingleInstance(QDBusConnection bus, QString serviceName, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(serviceName)) {}

SingleInstance::~SingleInstance() {
    if (!m_owned) return;
    m_bus.unregisterObject(objectPath);
    m_bus.unregisterService(m_service);
}

SingleInstance::Role SingleInstance::claim() {
    if (!m_bus.isConnected()) {
        hvLog("instance", "no session bus: running without the one-instance check");
        return Role::primary;
    }
    // The object first, so that a second launch that finds the name can always reach it.
    m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    if (m_bus.registerService(m_service)) {
        m_owned = true;
        return Role::primary;
    }
    m_bus.unregisterObject(objectPath);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, objectPath, QString::fromLatin1(defaultServiceName), QStringLiteral("Activate"));
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The owner exists but does not answer: still never two processes on one store.
        hvLog("instance",
              "another instance owns the name but did not answer: " + reply.errorMessage().toStdString());
    }
    return Role::secondary;
}

void SingleInstance::Activate() {
    emit activateRequested();
}

} // namespace hv
