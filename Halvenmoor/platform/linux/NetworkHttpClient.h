#pragma once

#include "platform/HttpClient.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QSslCertificate>

class QNetworkReply;

namespace hv {

/// HttpClient over QNetworkAccessManager: https only, certificate errors are never ignored, a whole-transfer
/// time limit (the request's, else the client's), a limit on silence when the request sets one, and the body
/// limit enforced while the body arrives. Redirects are followed only within the request's origin (scheme,
/// host and port), so its headers never reach another server; a redirect elsewhere fails the transfer
/// (Failure::Network) before anything is sent there.
class NetworkHttpClient final : public QObject, public HttpClient {
    Q_OBJECT
public:
    struct Options {
        /// Time allowed for one transfer from start to the last byte, unless the request sets its own.
        int transferTimeoutMs = 30'000;
        /// When not empty, the only certificate authorities trusted; otherwise the system's.
        QList<QSslCertificate> trustedCertificates;
    };

    NetworkHttpClient();
    explicit NetworkHttpClient(Options options);
    /// Aborts every transfer still running; their completions are never called.
    ~NetworkHttpClient() override;

    void send(const HttpRequest& request, Completion done) override;

private:
    /// Disconnects a reply from this client, stops it if it is still running and deletes it (on this thread).
    void release(QNetworkReply* reply);

    Options m_options;
    QNetworkAccessManager m_manager;
    QSet<QNetworkReply*> m_running;
};

} // namespace hv
