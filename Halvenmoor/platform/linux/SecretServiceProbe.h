#pragma once

#include <QDBusConnection>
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
    /// Why the answer is no, in words for a log line; empty when the default collection is unlocked.
    using Done = std::function<void(bool unlocked, const QString& why)>;

    /// The longest wait for each of the two answers.
    static constexpr int callTimeoutMs = 5000;

    /// Asks on `bus` and calls `done` once, on `context`'s thread after this call has returned; never when
    /// `context` is destroyed first (it owns the calls still running). No service, an error or no answer in
    /// time counts as no unlocked default collection.
    static void askUnlockedDefault(const QDBusConnection& bus, QObject* context, Done done);
};

} // namespace hv
