#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace hv {

/// The user's secret store (the desktop keyring): small items named by a service and an account.
/// Main thread only; completions run on the main thread, always after the call has returned, exactly once
/// unless the store is destroyed first. A locked or absent keyring may leave a call unanswered for a long
/// time: callers bound their wait. A call never makes the keyring ask the user anything (to create or unlock
/// a collection): where it would, it fails instead.
class SecretStore {
public:
    struct ReadResult {
        enum class Status {
            Found,    ///< `data` holds the item
            NotFound, ///< the store answered and holds no such item
            Failed,   ///< no answer about the item (locked, denied, no store); `error` says why
        };
        Status status = Status::Failed;
        QByteArray data;
        QString error;
    };
    using ReadDone = std::function<void(const ReadResult&)>;
    using WriteDone = std::function<void(bool written, const QString& error)>;

    virtual ~SecretStore() = default;

    /// Reads the item.
    virtual void read(const QString& service, const QString& account, ReadDone done) = 0;
    /// Creates the item or replaces its data in place (never a second item of the same name).
    virtual void write(const QString& service, const QString& account, const QByteArray& data,
                       WriteDone done) = 0;
};

} // namespace hv
