#pragma once

#include "platform/SecretStore.h"

#include <QObject>
#include <memory>

namespace hv {

/// SecretStore over the freedesktop Secret Service on the session bus (GNOME Keyring, KWallet), with items
/// named as QtKeychain names them. Without a keyring every call fails; nothing is ever kept elsewhere.
///
/// It never makes the keyring prompt: each call first asks, without prompting, for an unlocked default
/// collection (SecretServiceProbe). Without one the call fails (status Failed, or not written), since the
/// keyring would offer to create a collection or ask for the password of a locked one. Items are read and
/// written in that collection alone: an item in another collection counts as absent, because reading it
/// would have the keyring ask to unlock that collection.
class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore();
    /// Calls still running are abandoned: their completions never run.
    ~KeychainSecretStore() override;

    void read(const QString& service, const QString& account, ReadDone done) override;
    void write(const QString& service, const QString& account, const QByteArray& data,
               WriteDone done) override;

private:
    // Receiver of every call's completion; destroying it drops the completions still pending.
    std::unique_ptr<QObject> m_context;
};

} // namespace hv
