#include "platform/linux/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

namespace hv {

KeychainSecretStore::KeychainSecretStore() : m_context(std::make_unique<QObject>()) {}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::read(const QString& service, const QString& account, ReadDone done) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, m_context.get(),
                     [done = std::move(done)](QKeychain::Job* finished) {
                         ReadResult result;
                         switch (finished->error()) {
                         case QKeychain::NoError:
                             result.status = ReadResult::Status::Found;
                             result.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
                             break;
                         case QKeychain::EntryNotFound:
                             result.status = ReadResult::Status::NotFound;
                             break;
                         default:
                             result.status = ReadResult::Status::Failed;
                             result.error = finished->errorString();
                             break;
                         }
                         done(result);
                     });
    job->start();
}

void KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data,
                                WriteDone done) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setBinaryData(data);
    QObject::connect(job, &QKeychain::Job::finished, m_context.get(),
                     [done = std::move(done)](QKeychain::Job* finished) {
                         const bool written = finished->error() == QKeychain::NoError;
                         done(written, written ? QString() : finished->errorString());
                     });
    job->start();
}

} // namespace hv
