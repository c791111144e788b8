#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <functional>

class QObject;

namespace hv {

/// Asks the freedesktop Secret Service on a bus whether its default collection exists and is unlocked,
/// with calls that never prompt (the alias "default" and the collection's "Locked" property). Only then can
/// an item be written or read without the keyring asking the user for a password: writing to a missing
/// default collection makes the keyring offer to create one, and a locked one asks to be unlocked.
class SecretServiceProbe {
public:
    /// `collection`: the unlocked default collection's object path, empty when there is none; `why`: why not,
    /// in words for a log line.
    using Done = std::function<void(const QString& collection, const QString& why)>;

    /// The longest wait for each answer.
    static constexpr int callTimeoutMs = 5000;

    /// Asks on `bus` and calls `done` once, on `context`'s thread after this call has returned; never when
    /// `context` is destroyed first (it owns the calls still running). No service, an error or no answer in
    /// time counts as no unlocked default collection.
    static void askUnlockedDefault(const QDBusConnection& bus, QObject* context, Done done);

    /// Sends `call` on `bus` and runs `then` with the finished call on `context`'s thread, after this call
    /// has returned; never when `context` is destroyed first.
    static void whenFinished(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                             std::function<void(const QDBusPendingCall&)> then);
};

} // namespace hv
