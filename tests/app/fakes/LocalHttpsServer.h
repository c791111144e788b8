#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

class QSslSocket;

namespace hvtest {

/// A key and a self-signed certificate for 127.0.0.1 and "localhost" (the same server under another origin),
/// made once per test process with the openssl command.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    /// The process's certificate; fails the calling test (and is null) when openssl is missing or fails.
    [[nodiscard]] static const TestCertificate& shared();
};

/// An HTTPS/1.1 server on 127.0.0.1 for tests of HTTP clients. Each request is logged, then answered by the
/// handler, which can delay the answer for ever, cut it short, announce a wrong length, send it slowly or
/// fall silent halfway. One request per connection.
class LocalHttpsServer final : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                                ///< path and query as sent
        QList<std::pair<QByteArray, QByteArray>> headers; ///< names in lower case
        QByteArray body;

        [[nodiscard]] QByteArray header(const QByteArray& lowerCaseName) const;
    };

    struct Reply {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        /// Never answer (the connection stays open until the server goes).
        bool hold = false;
        /// The Content-Length sent: the body's size when unset; -1 sends none and ends the body by closing.
        std::optional<qint64> announcedLength;
        /// Send the body at this rate, a twentieth of it every 50 ms (0: at once).
        qint64 bytesPerSecond = 0;
        /// Fall silent after this many bytes of the body, the connection left open (-1: never).
        qint64 silentAfter = -1;
        /// Follow the body with this many made-up bytes, made as the connection takes them so that the
        /// server never holds them all (sent at once; not with `bytesPerSecond` or `silentAfter`).
        qint64 generatedBytes = 0;
    };

    using Handler = std::function<Reply(const Request&)>;

    /// Listens on 127.0.0.1 on a free port with TestCertificate::shared(); every request gets `handler`'s
    /// reply.
    explicit LocalHttpsServer(Handler handler = {});

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    /// https://127.0.0.1:<port><path>
    [[nodiscard]] QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    /// Every complete request received so far, oldest first.
    [[nodiscard]] const QList<Request>& log() const { return m_log; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QSslSocket* socket);

    Handler m_handler;
    QList<Request> m_log;
};

} // namespace hvtest
