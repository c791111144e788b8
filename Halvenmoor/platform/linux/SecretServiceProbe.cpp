#include "platform/linux/SecretServiceProbe.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

namespace hv {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

// Runs `then` with the finished call on `context`'s thread; the watcher goes with `context`.
void whenFinished(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                  std::function<void(const QDBusPendingCall&)> then) {
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, SecretServiceProbe::callTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         then(*finished);
                     });
}

} // namespace

void SecretServiceProbe::askUnlockedDefault(const QDBusConnection& bus, QObject* context, Done done) {
    QDBusMessage readAlias = QDBusMessage::createMethodCall(
        secretsService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    whenFinished(
        bus, readAlias, context, [bus, context, done = std::move(done)](const QDBusPendingCall& call) {
            const QDBusPendingReply<QDBusObjectPath> alias = call;
            if (alias.isError()) {
                done(false, QStringLiteral("no Secret Service: ") + alias.error().message());
                return;
            }
            // "/" is the service's way of saying that no collection has the alias.
            const QString collection = alias.value().path();
            if (collection.isEmpty() || collection == QLatin1String("/")) {
                done(false, QStringLiteral("the keyring has no default collection"));
                return;
            }
            QDBusMessage getLocked = QDBusMessage::createMethodCall(
                secretsService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"));
            getLocked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
            whenFinished(bus, getLocked, context, [done](const QDBusPendingCall& lockedCall) {
                const QDBusPendingReply<QDBusVariant> locked = lockedCall;
                if (locked.isError()) {
                    done(false, QStringLiteral("the default collection did not answer: ") +
                                    locked.error().message());
                    return;
                }
                const QVariant value = locked.value().variant();
                if (value.typeId() != QMetaType::Bool || value.toBool()) {
                    done(false, QStringLiteral("the default collection is locked"));
                    return;
                }
                done(true, QString());
            });
        });
}

} // namespace hv
