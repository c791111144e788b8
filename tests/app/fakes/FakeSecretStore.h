#pragma once

#include "platform/SecretStore.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <optional>

namespace hvtest {

/// An in-memory SecretStore. Calls answer after the current event (like the real store) unless a read
/// failure or silence is set up; every call is counted.
class FakeSecretStore final : public hv::SecretStore {
public:
    FakeSecretStore();
    ~FakeSecretStore() override;

    void read(const QString& service, const QString& account, ReadDone done) override;
    void write(const QString& service, const QString& account, const QByteArray& data,
               WriteDone done) override;

    /// The stored item, if any.
    [[nodiscard]] std::optional<QByteArray> item(const QString& service, const QString& account) const;
    void setItem(const QString& service, const QString& account, const QByteArray& data);
    /// How many items are stored (a second item of one name would show here).
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }

    /// Reads fail with this error from now on (an empty text: reads work again).
    void failReads(const QString& error) { m_readError = error; }
    /// Calls are never answered (a keyring that waits for an unlock prompt).
    void stayQuiet(bool quiet) { m_quiet = quiet; }

    [[nodiscard]] int readCount() const { return m_reads; }
    [[nodiscard]] int writeCount() const { return m_writes; }

private:
    QMap<QPair<QString, QString>, QByteArray> m_items;
    QString m_readError;
    bool m_quiet = false;
    int m_reads = 0;
    int m_writes = 0;
    QObject m_context;
};

} // namespace hvtest
