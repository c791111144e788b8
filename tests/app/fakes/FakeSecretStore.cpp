/*
 * Answers reads and writes from an in-memory map keyed by service and account, posting each answer
 * as a queued call on m_context so that it arrives after the current event. stayQuiet drops
 * answers and failReads turns reads into failures; both calls are counted before either check.
 */
#include "FakeSecretStore.h"

#include <QMetaObject>

namespace hvtest {

FakeSecretStore::FakeSecretStore() = default;
FakeSecretStore::~FakeSecretStore() = default;

void FakeSecretStore::read(const QString& service, const QString& account, ReadDone done) {
    ++m_reads;
    if (m_quiet) return;
    ReadResult result;
    // A set read error wins over a stored item, so a failing read never reports data.
    if (!m_readError.isEmpty()) {
        result.status = ReadResult::Status::Failed;
        result.error = m_readError;
    } else if (const std::optional<QByteArray> data = item(service, account)) {
        result.status = ReadResult::Status::Found;
        result.data = *data;
    } else {
        result.status = ReadResult::Status::NotFound;
    }
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

void FakeSecretStore::write(const QString& service, const QString& account, const QByteArray& data,
                            WriteDone done) {
    ++m_writes;
    if (m_quiet) return;
    // QMap::insert replaces an item of the same service and account, so rewriting one keeps
    // itemCount unchanged.
    m_items.insert({service, account}, data);
    QMetaObject::invokeMethod(
        &m_context,
        [done = std::move(done)] {
            if (done) done(true, QString());
        },
        Qt::QueuedConnection);
}

std::optional<QByteArray> FakeSecretStore::item(const QString& service, const QString& account) const {
    const auto found = m_items.find({service, account});
    if (found == m_items.end()) return std::nullopt;
    return *found;
}

void FakeSecretStore::setItem(const QString& service, const QString& account, const QByteArray& data) {
    m_items.insert({service, account}, data);
}

} // namespace hvtest
