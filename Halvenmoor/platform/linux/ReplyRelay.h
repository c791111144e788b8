#pragma once

#include <QObject>

class QNetworkReply;

namespace hv {

/// Carries a network reply's signals on as its own, for handlers that must not be connected to the reply
/// itself. Qt frees a reply's connections in whichever thread tidies them last, which can be its network
/// thread as it lets go of its side of the transfer: a handler connected there would be freed there, with
/// what it holds. A connection by method holds nothing of ours, and the relay's own connections are made and
/// freed on its thread only. The relay is a child of the reply; deleting it first cuts the handlers off.
class ReplyRelay final : public QObject {
    Q_OBJECT
public:
    explicit ReplyRelay(QNetworkReply* reply);

Q_SIGNALS:
    void metaDataChanged();
    void downloadProgress(qint64 received, qint64 total);
    void readyRead();
    void finished();
};

} // namespace hv
