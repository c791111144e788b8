/*
 * Reads and writes one secret per service and account in the desktop keyring through the Secret
 * Service D-Bus interface, as chains of asynchronous calls. Both operations first ask
 * SecretServiceProbe for an unlocked default collection and open a plain session, and each step's
 * failure ends the chain with a reason passed to done. A read searches that collection, fetches
 * the secret, then the item's attributes to learn whether to decode it. A write creates or
 * replaces the item, stored base64-encoded under QtKeychain's attribute names. Every reply is
 * delivered with m_context as its context object.
 */
#include "platform/linux/KeychainSecretStore.h"

#include "platform/linux/SecretServiceProbe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>

namespace hv {

namespace {

using Attributes = QMap<QString, QString>;

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");

// The item's attributes as QtKeychain's Secret Service back end names them, so that an item it wrote is
// found and replaced rather than joined by a second one. The data travels base64-encoded, as it does there.
Attributes itemAttributes(const QString& service, const QString& account) {
    return {{QStringLiteral("user"), account}, {QStringLiteral("server"), service}};
}

// Every call goes to the Secret Service bus name; only the object path, interface and method vary.
QDBusMessage methodCall(const QString& path, const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(secretsService, path, interface, method);
}

// An unencrypted transfer session: the secret stays on the user's own session bus.
void openSession(const QDBusConnection& bus, QObject* context,
                 std::function<void(const QString& session, const QString& why)> done) {
    QDBusMessage open =
        methodCall(QStringLiteral("/org/freedesktop/secrets"),
                   QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    // The "plain" algorithm takes an empty input variant, so no key exchange is needed and the
    // secret travels unencrypted.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    SecretServiceProbe::whenFinished(
        bus, open, context, [done = std::move(done)](const QDBusPendingCall& call) {
            // Reply argument 1 is the session's object path; argument 0, the algorithm output,
            // carries nothing for "plain".
            const QDBusPendingReply<QDBusVariant, QDBusObjectPath> reply = call;
            if (reply.isError())
                done(QString(), QStringLiteral("no session with the keyring: ") + reply.error().message());
            else
                done(reply.argumentAt<1>().path(), QString());
        });
}

void closeSession(const QDBusConnection& bus, const QString& session) {
    // Fire and forget: no reply is awaited, and a failed close is not reported.
    QDBusConnection(bus).send(
        methodCall(session, QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close")));
}

} // namespace

KeychainSecretStore::KeychainSecretStore() : m_context(std::make_unique<QObject>()) {
    // Lets QMap<QString, QString> be sent as a string-to-string dict argument and be cast back out
    // of a property reply.
    qDBusRegisterMetaType<Attributes>();
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::read(const QString& service, const QString& account, ReadDone done) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // A raw pointer captured by the lambdas; the store keeps ownership.
    QObject* context = m_context.get();
    // Wraps a reason in a Failed result and hands it to done.
    auto fail = [](const ReadDone& done, const QString& why) {
        ReadResult result;
        result.status = ReadResult::Status::Failed;
        result.error = why;
        done(result);
    };
    SecretServiceProbe::askUnlockedDefault(
        bus, context, [=, done = std::move(done)](const QString& collection, const QString& why) {
            // An empty collection means the probe found no unlocked default; `why` holds its
            // reason.
            if (collection.isEmpty()) {
                fail(done, why);
                return;
            }
            // This collection alone: an item in another, locked one would have the keyring ask to unlock it.
            QDBusMessage search = methodCall(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                             QStringLiteral("SearchItems"));
            // The attributes go as one dict argument, which is why the constructor registers the
            // map type.
            search << QVariant::fromValue(itemAttributes(service, account));
            SecretServiceProbe::whenFinished(bus, search, context, [=](const QDBusPendingCall& call) {
                const QDBusPendingReply<QList<QDBusObjectPath>> items = call;
                if (items.isError()) {
                    fail(done, QStringLiteral("the keyring did not search: ") + items.error().message());
                    return;
                }
                // No match in this collection is a NotFound result, not a failure.
                if (items.value().isEmpty()) {
                    ReadResult result;
                    result.status = ReadResult::Status::NotFound;
                    done(result);
                    return;
                }
                // When several items match, the first path returned is used.
                const QString item = items.value().first().path();
                openSession(bus, context, [=](const QString& session, const QString& why) {
                    if (session.isEmpty()) {
                        fail(done, why);
                        return;
                    }
                    QDBusMessage getSecret = methodCall(item, itemInterface, QStringLiteral("GetSecret"));
                    // The session path tells the keyring which session to hand the secret over in.
                    getSecret << QVariant::fromValue(QDBusObjectPath(session));
                    SecretServiceProbe::whenFinished(
                        bus, getSecret, context, [=](const QDBusPendingCall& call) {
                            // Closed as soon as any reply arrives, before it is checked, so the
                            // session is released on both success and failure.
                            closeSession(bus, session);
                            const QDBusMessage reply = call.reply();
                            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                                fail(done,
                                     QStringLiteral("the keyring gave no secret: ") + reply.errorMessage());
                                return;
                            }
                            const QDBusArgument secret = reply.arguments().first().value<QDBusArgument>();
                            QDBusObjectPath secretSession;
                            QByteArray parameters;
                            QByteArray value;
                            QString contentType;
                            // The Secret struct is session, parameters, value, content type; for a
                            // plain session the parameters are empty and the value is the stored
                            // bytes.
                            secret.beginStructure();
                            secret >> secretSession >> parameters >> value >> contentType;
                            secret.endStructure();
                            QDBusMessage getAttributes =
                                methodCall(item, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"));
                            // The Properties Get call takes the interface and property name and
                            // replies with the item's attribute dict wrapped in a variant.
                            getAttributes << itemInterface << QStringLiteral("Attributes");
                            SecretServiceProbe::whenFinished(
                                bus, getAttributes, context, [=](const QDBusPendingCall& attributesCall) {
                                    const QDBusPendingReply<QDBusVariant> attributes = attributesCall;
                                    if (attributes.isError()) {
                                        fail(done, QStringLiteral("the keyring did not describe the item: ") +
                                                       attributes.error().message());
                                        return;
                                    }
                                    const auto named = qdbus_cast<Attributes>(attributes.value().variant());
                                    ReadResult result;
                                    result.status = ReadResult::Status::Found;
                                    // Decoded only when the item carries type=base64, as write()
                                    // tags it; for example, "pw" stored as "cHc=" reads back as
                                    // "pw". Items without the tag are returned as stored.
                                    result.data =
                                        named.value(QStringLiteral("type")) == QLatin1String("base64")
                                            ? QByteArray::fromBase64(value)
                                            : value;
                                    done(result);
                                });
                        });
                });
            });
        });
}

void KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data,
                                WriteDone done) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QObject* context = m_context.get();
    SecretServiceProbe::askUnlockedDefault(
        bus, context, [=, done = std::move(done)](const QString& collection, const QString& why) {
            if (collection.isEmpty()) {
                done(false, why);
                return;
            }
            openSession(bus, context, [=](const QString& session, const QString& why) {
                if (session.isEmpty()) {
                    done(false, why);
                    return;
                }
                Attributes attributes = itemAttributes(service, account);
                // The extra attributes are not part of the search, so a read still matches on user
                // and server alone.
                attributes.insert(QStringLiteral("type"), QStringLiteral("base64"));
                attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
                // The label is account@service; for example, account "a" and service "s" give
                // "a@s".
                const QVariantMap properties{
                    {QStringLiteral("org.freedesktop.Secret.Item.Label"),
                     QStringLiteral("%1@%2").arg(account, service)},
                    {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                     QVariant::fromValue(attributes)},
                };
                QDBusArgument secret;
                secret.beginStructure();
                // Plain session, so the parameters are empty; the data is base64-encoded first, so
                // "pw" is stored as "cHc=".
                secret << QDBusObjectPath(session) << QByteArray() << data.toBase64()
                       << QStringLiteral("text/plain");
                secret.endStructure();
                QDBusMessage create =
                    methodCall(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                               QStringLiteral("CreateItem"));
                // Replacing: the item of the same attributes in this collection is updated in place.
                create << properties << QVariant::fromValue(secret) << true;
                SecretServiceProbe::whenFinished(bus, create, context, [=](const QDBusPendingCall& call) {
                    // Closed once the reply arrives, whatever it says.
                    closeSession(bus, session);
                    const QDBusPendingReply<QDBusObjectPath, QDBusObjectPath> created = call;
                    if (created.isError()) {
                        done(false, QStringLiteral("the keyring did not store the item: ") +
                                        created.error().message());
                        return;
                    }
                    // CreateItem returns the item and a prompt path; "/" means no prompt was
                    // needed and the item is already stored.
                    const QString prompt = created.argumentAt<1>().path();
                    if (prompt != QLatin1String("/")) {
                        // The keyring wants to ask the user: it is never let to.
                        QDBusConnection(bus).send(methodCall(prompt,
                                                             QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                             QStringLiteral("Dismiss")));
                        // The item was not stored, so the write counts as failed even though the
                        // prompt is dismissed.
                        done(false, QStringLiteral("the keyring wanted to ask before storing the item"));
                        return;
                    }
                    // Stored without asking the user; the reason is empty on success.
                    done(true, QString());
                });
            });
        });
}

} // namespace hv
