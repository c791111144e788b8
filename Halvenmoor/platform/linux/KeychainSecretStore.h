#pragma once

#include "platform/SecretStore.h"

#include <QObject>
#include <memory>

namespace hv {

/// SecretStore over QtKeychain (the freedesktop Secret Service, e.g. GNOME Keyring or KWallet). The
/// plaintext fallback of QtKeychain is never enabled: without a keyring every call fails.
///
/// It never makes the keyring prompt: each call first asks the session bus's Secret Service, without
/// prompting, for an unlocked default collection (SecretServiceProbe). Without one the call fails (status
/// Failed, or not written) and QtKeychain is never asked, since it would have the keyring offer to create
/// a collection or ask for the password of a locked one.
class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore();
    /// Calls still running are abandoned: their completions never run.
    ~KeychainSecretStore() override;

    void read(const QString& service, const QString& account, ReadDone done) override;
    void write(const QString& service, const QString& account, const QByteArray& data,
               WriteDone done) override;

private:
    void readNow(const QString& service, const QString& account, ReadDone done);
    void writeNow(const QString& service, const QString& account, const QByteArray& data, WriteDone done);

    // Receiver of every job's completion; destroying it drops the completions still pending.
    std::unique_ptr<QObject> m_context;
};

} // namespace hv
