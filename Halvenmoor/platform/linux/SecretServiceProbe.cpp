/*
 * Chains two asynchronous D-Bus calls: ReadAlias of "default", then Properties.Get of Locked on
 * that collection. Each step goes through whenFinished, whose watcher and handler belong to
 * `context`, so destroying it drops every pending step. `done` receives the path only when Locked
 * is a bool false; every other outcome gives an empty path and a reason.
 */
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

} // namespace

// The watcher goes with `context`.
void SecretServiceProbe::whenFinished(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                                      std::function<void(const QDBusPendingCall&)> then) {
    // The watcher is parented to `context`, and each call waits at most callTimeoutMs.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, SecretServiceProbe::callTimeoutMs), context);
    // With `context` as receiver the handler runs on its thread and is disconnected if it dies
    // first.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         // deleteLater, not delete, because this runs inside the watcher's own
                         // signal; `then` still reads the finished call.
                         finished->deleteLater();
                         then(*finished);
                     });
}

void SecretServiceProbe::askUnlockedDefault(const QDBusConnection& bus, QObject* context, Done done) {
    QDBusMessage readAlias = QDBusMessage::createMethodCall(
        secretsService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    whenFinished(
        bus, readAlias, context, [bus, context, done = std::move(done)](const QDBusPendingCall& call) {
            const QDBusPendingReply<QDBusObjectPath> alias = call;
            if (alias.isError()) {
                done(QString(), QStringLiteral("no Secret Service: ") + alias.error().message());
                return;
            }
            // "/" is the service's way of saying that no collection has the alias.
            const QString collection = alias.value().path();
            if (collection.isEmpty() || collection == QLatin1String("/")) {
                done(QString(), QStringLiteral("the keyring has no default collection"));
                return;
            }
            QDBusMessage getLocked = QDBusMessage::createMethodCall(
                secretsService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"));
            getLocked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
            // `done` is copied here, as the outer callback's captures are const.
            whenFinished(bus, getLocked, context, [done, collection](const QDBusPendingCall& lockedCall) {
                const QDBusPendingReply<QDBusVariant> locked = lockedCall;
                if (locked.isError()) {
                    done(QString(), QStringLiteral("the default collection did not answer: ") +
                                        locked.error().message());
                    return;
                }
                const QVariant value = locked.value().variant();
                // Anything but a bool false counts as locked, so a missing or oddly typed value
                // blocks the answer just as true does.
                if (value.typeId() != QMetaType::Bool || value.toBool()) {
                    done(QString(), QStringLiteral("the default collection is locked"));
                    return;
                }
                // An empty `why` marks success.
                done(collection, QString());
            });
        });
}

} // namespace hv
