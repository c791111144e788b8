#include "LocalHttpsServer.h"

#include "ChildProcess.h"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <utility>

namespace hvtest {

namespace {

TestCertificate makeCertificate() {
    TestCertificate made;
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = dir.filePath(QStringLiteral("certificate.pem"));
    ChildProcess openssl;
    const bool started = openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath, QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // A process that never started is treated as exit code -1 with the text "not found", so one
    // check covers both failures.
    const auto [exitCode, output] = started ? openssl.finish() : std::pair(-1, QByteArray("not found"));
    if (exitCode != 0) {
        ADD_FAILURE() << "openssl could not make a test certificate: " << output.toStdString();
        return made;
    }
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) return made;
    made.key = QSslKey(keyFile.readAll(), QSsl::Ec);
    made.certificate = QSslCertificate(certificateFile.readAll());
    return made;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

const TestCertificate& TestCertificate::shared() {
    // A function-local static, so openssl runs at most once per process, on the first call.
    static const TestCertificate certificate = makeCertificate();
    return certificate;
}

QByteArray LocalHttpsServer::Request::header(const QByteArray& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName) return value;
    return {};
}

LocalHttpsServer::LocalHttpsServer(Handler handler) : m_handler(std::move(handler)) {
    // Port 0 lets the system pick a free port, which url() reads back.
    if (!listen(QHostAddress::LocalHost, 0)) ADD_FAILURE() << "the test server cannot listen on 127.0.0.1";
}

QUrl LocalHttpsServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(pathAndQuery));
}

void LocalHttpsServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const TestCertificate& identity = TestCertificate::shared();
    socket->setLocalCertificate(identity.certificate);
    socket->setPrivateKey(identity.key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses our certificate ends the handshake; the socket just goes.
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    socket->startServerEncryption();
}

void LocalHttpsServer::serve(QSslSocket* socket) {
    if (socket->property("answered").toBool()) return;
    QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffered);
    const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
    // No blank line yet: wait for more bytes, which stay in the socket's "buffer" property.
    if (headerEnd < 0) return;

    Request request;
    const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length") contentLength = value.toLongLong();
    }
    // Example: a header end at 100 with Content-Length 20 needs 124 buffered bytes (100, plus the
    // 4-byte blank line, plus 20) before the request counts as complete.
    if (buffered.size() < headerEnd + 4 + contentLength) return;
    request.body = buffered.mid(headerEnd + 4, contentLength);
    // Marked answered before the handler runs, so a held reply still ignores later data.
    socket->setProperty("answered", true);
    m_log.append(request);

    const Reply reply = m_handler ? m_handler(request) : Reply{};
    if (reply.hold) return;
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // Without an announced length, the body size plus the generated bytes is sent; a negative
    // announced length omits the header.
    const qint64 announced = reply.announcedLength.value_or(reply.body.size() + reply.generatedBytes);
    if (announced >= 0) out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out);
    if (reply.generatedBytes > 0) {
        socket->write(reply.body);
        // A little at a time, topped up as the socket's buffer drains.
        auto pump = [socket, left = reply.generatedBytes, closing = false]() mutable {
            constexpr qint64 chunk = 256 * 1024;
            static const QByteArray filler(chunk, 'g');
            // Writes only while less than four chunks (1 MiB) are queued, so memory stays bounded;
            // each encryptedBytesWritten runs the pump again.
            while (left > 0 && socket->encryptedBytesToWrite() + socket->bytesToWrite() < 4 * chunk) {
                const qint64 n = std::min(left, chunk);
                socket->write(filler.constData(), n);
                left -= n;
            }
            // Closing sends what is still buffered first.
            if (left == 0 && !std::exchange(closing, true)) socket->disconnectFromHost();
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
        pump();
        return;
    }
    const QByteArray body = reply.silentAfter >= 0 ? reply.body.left(reply.silentAfter) : reply.body;
    // Closes only when the full body is sent; with silentAfter shorter than the body the
    // connection stays open.
    const bool closes = body.size() == reply.body.size();
    if (reply.bytesPerSecond <= 0) {
        socket->write(body);
        if (closes) socket->disconnectFromHost();
        return;
    }
    auto* pace = new QTimer(socket);
    // A twentieth of the rate every 50 ms, at least one byte: 1000 bytes per second gives 50-byte
    // steps.
    const qint64 step = std::max<qint64>(reply.bytesPerSecond / 20, 1);
    connect(pace, &QTimer::timeout, socket, [socket, pace, body, step, closes, sent = qint64(0)]() mutable {
        socket->write(body.mid(sent, step));
        sent += step;
        if (sent < body.size()) return;
        pace->stop();
        if (closes) socket->disconnectFromHost();
    });
    pace->start(50);
}

} // namespace hvtest
