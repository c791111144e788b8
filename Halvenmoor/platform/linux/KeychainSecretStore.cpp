#include "platform/linux/KeychainSecretStore.h"

#include "platform/linux/SecretServiceProbe.h"

#include <QDBusConnection>
#include <qt6keychain/keychain.h>

namespace hv {

KeychainSecretStore::KeychainSecretStore() : m_context(std::make_unique<QObject>()) {}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::read(const QString& service, const QString& account, ReadDone done) {
    // `this` outlives the answer: the context that receives it goes first.
    SecretServiceProbe::askUnlockedDefault(
        QDBusConnection::sessionBus(), m_context.get(),
        [this, service, account, done = std::move(done)](bool unlocked, const QString& why) mutable {
            if (unlocked) {
                readNow(service, account, std::move(done));
                return;
            }
            ReadResult result;
            result.status = ReadResult::Status::Failed;
            result.error = why;
            done(result);
        });
}

void KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data,
                                WriteDone done) {
    SecretServiceProbe::askUnlockedDefault(
        QDBusConnection::sessionBus(), m_context.get(),
        [this, service, account, data, done = std::move(done)](bool unlocked, const QString& why) mutable {
            if (unlocked)
                writeNow(service, account, data, std::move(done));
            else
                done(false, why);
        });
}

void KeychainSecretStore::readNow(const QString& service, const QString& account, ReadDone done) {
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

void KeychainSecretStore::writeNow(const QString& service, const QString& account, const QByteArray& data,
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
