#pragma once

#include "platform/SecretStore.h"

#include <QObject>
#include <memory>

namespace hv {

/// SecretStore over QtKeychain (the freedesktop Secret Service, e.g. GNOME Keyring or KWallet). The
/// plaintext fallback of QtKeychain is never enabled: without a keyring every call fails.
class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore();
    /// Calls still running are abandoned: their completions never run.
    ~KeychainSecretStore() override;

    void read(const QString& service, const QString& account, ReadDone done) override;
    void write(const QString& service, const QString& account, const QByteArray& data,
               WriteDone done) override;

private:
    // Receiver of every job's completion; destroying it drops the completions still pending.
    std::unique_ptr<QObject> m_context;
};

} // namespace hv
