#include "platform/linux/NetworkHttpClient.h"

#include "base/UniqueFd.h"
#include "platform/linux/ReplyRelay.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace hv {

namespace {

using Failure = HttpResponse::Failure;
using std::chrono::milliseconds;

// QTimer counts in int milliseconds: a longer limit waits as long as a timer can.
int timerInterval(milliseconds limit) {
    return int(std::clamp<milliseconds::rep>(limit.count(), 0, std::numeric_limits<int>::max()));
}

bool isHttpsUrl(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Errors Qt reports for an answer that did arrive (a 4xx or 5xx status); the body is still the server's.
bool isAnsweredError(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return false;
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

struct Transfer {
    HttpClient::Completion done;
    qint64 maxBodyBytes = 0;
    QByteArray body;
    UniqueFd file;      ///< the request's bodyFile, when it has one
    qint64 written = 0; ///< bytes of the body written to `file`
    Failure forced = Failure::None;
    QString forcedText;

    [[nodiscard]] qint64 received() const { return file ? written : body.size(); }
    // Keeps `chunk`, in memory or in the file; false when the file cannot take it.
    bool keep(const QByteArray& chunk) {
        if (!file) {
            body += chunk;
            return true;
        }
        for (qsizetype done = 0; done < chunk.size();) {
            const ssize_t n = ::write(file.get(), chunk.constData() + done, size_t(chunk.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
        }
        written += chunk.size();
        return true;
    }
};

// The body's share of memory while it goes to a file: Qt reads no further ahead than this.
constexpr qint64 fileReadBuffer = 1024 * 1024;

} // namespace

NetworkHttpClient::NetworkHttpClient() : NetworkHttpClient(Options{}) {}

NetworkHttpClient::NetworkHttpClient(Options options) : m_options(std::move(options)) {
    // A redirect carries the request's headers (an API key among them) to wherever it points: only the
    // request's own origin may be named.
    m_manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

NetworkHttpClient::~NetworkHttpClient() {
    const auto running = m_running;
    for (QNetworkReply* reply : running)
        release(reply);
}

void NetworkHttpClient::release(QNetworkReply* reply) {
    // Our handlers go first, so an abort calls none of them, and on this thread (see ReplyRelay).
    m_running.remove(reply);
    delete reply->findChild<ReplyRelay*>(QString(), Qt::FindDirectChildrenOnly);
    reply->abort();
    delete reply;
}

void NetworkHttpClient::send(const HttpRequest& request, Completion done) {
    if (!isHttpsUrl(request.url)) {
        HttpResponse refused;
        refused.failure = Failure::InsecureUrl;
        refused.errorText = QStringLiteral("only https URLs are allowed");
        QMetaObject::invokeMethod(
            this, [done = std::move(done), refused] { done(refused); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(5);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.trustedCertificates.isEmpty()) tls.setCaCertificates(m_options.trustedCertificates);
    networkRequest.setSslConfiguration(tls);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    auto transfer = std::make_shared<Transfer>();
    transfer->maxBodyBytes = request.maxBodyBytes;
    if (!request.bodyFile.isEmpty()) {
        transfer->file = UniqueFd(::open(QFile::encodeName(request.bodyFile).constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!transfer->file) {
            HttpResponse refused;
            refused.failure = Failure::Network;
            refused.errorText = QStringLiteral("cannot make the file for the download: %1")
                                    .arg(QString::fromLocal8Bit(strerror(errno)));
            QMetaObject::invokeMethod(
                this, [done = std::move(done), refused] { done(refused); }, Qt::QueuedConnection);
            return;
        }
    }
    transfer->done = std::move(done);

    QNetworkReply* reply = m_manager.sendCustomRequest(networkRequest, request.method, request.body);
    m_running.insert(reply);
    if (transfer->file) reply->setReadBufferSize(fileReadBuffer);
    const auto* relay = new ReplyRelay(reply);

    auto fail = [reply, transfer](Failure failure, QString text) {
        if (transfer->forced != Failure::None) return;
        transfer->forced = failure;
        transfer->forcedText = std::move(text);
        reply->abort();
    };

    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this,
            [fail] { fail(Failure::Timeout, QStringLiteral("no complete answer within the time limit")); });
    deadline->start(timerInterval(request.transferLimit.value_or(milliseconds(m_options.transferTimeoutMs))));

    // Restarted by every arrival, so a slow but steady answer goes on and a silent one ends.
    if (request.inactivityLimit) {
        auto* silence = new QTimer(reply);
        silence->setSingleShot(true);
        silence->setInterval(timerInterval(*request.inactivityLimit));
        connect(silence, &QTimer::timeout, this, [fail, limit = *request.inactivityLimit] {
            fail(Failure::Timeout,
                 QStringLiteral("no data for %1 s").arg(double(limit.count()) / 1000.0, 0, 'g', 3));
        });
        silence->start();
        connect(relay, &ReplyRelay::metaDataChanged, this, [silence] { silence->start(); });
        connect(relay, &ReplyRelay::downloadProgress, this, [silence] { silence->start(); });
    }

    connect(relay, &ReplyRelay::metaDataChanged, this, [reply, transfer, fail] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > transfer->maxBodyBytes)
            fail(Failure::TooLarge, QStringLiteral("the announced body is larger than allowed"));
    });
    connect(relay, &ReplyRelay::readyRead, this, [reply, transfer, fail] {
        if (transfer->forced != Failure::None) return;
        // Read one byte past the limit at most: enough to know it was exceeded, never more to hold.
        while (reply->bytesAvailable() > 0 && transfer->received() <= transfer->maxBodyBytes) {
            const qint64 room = transfer->maxBodyBytes - transfer->received();
            if (!transfer->keep(reply->read(std::min(room + 1, fileReadBuffer)))) {
                fail(Failure::Network, QStringLiteral("cannot write the download: %1")
                                           .arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
        }
        if (transfer->received() > transfer->maxBodyBytes)
            fail(Failure::TooLarge, QStringLiteral("the body is larger than allowed"));
    });
    connect(relay, &ReplyRelay::finished, this, [this, reply, transfer] {
        HttpResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        if (transfer->forced != Failure::None) {
            response.failure = transfer->forced;
            response.errorText = transfer->forcedText;
        } else if (error != QNetworkReply::NoError && !(status.isValid() && isAnsweredError(error))) {
            response.failure =
                error == QNetworkReply::SslHandshakeFailedError ? Failure::Tls : Failure::Network;
            response.errorText = withoutUrlQueries(reply->errorString());
        } else {
            bool kept = true;
            while (kept && transfer->received() <= transfer->maxBodyBytes && reply->bytesAvailable() > 0)
                kept = transfer->keep(
                    reply->read(std::min(transfer->maxBodyBytes + 1 - transfer->received(), fileReadBuffer)));
            response.status = status.toInt();
            for (const auto& [name, value] : reply->rawHeaderPairs())
                response.headers.append({name.toLower(), value});
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const bool encoded = !reply->rawHeader("Content-Encoding").isEmpty();
            if (!kept) {
                response.failure = Failure::Network;
                response.errorText = QStringLiteral("cannot write the download: %1")
                                         .arg(QString::fromLocal8Bit(strerror(errno)));
            } else if (transfer->received() > transfer->maxBodyBytes) {
                response.failure = Failure::TooLarge;
                response.errorText = QStringLiteral("the body is larger than allowed");
            } else if (length.isValid() && !encoded && length.toLongLong() != transfer->received()) {
                // A body shorter than announced is a cut connection, not an answer.
                response.failure = Failure::Network;
                response.errorText = QStringLiteral("the body is shorter than announced");
            } else if (transfer->file && ::fsync(transfer->file.get()) != 0) {
                response.failure = Failure::Network;
                response.errorText = QStringLiteral("cannot write the download: %1")
                                         .arg(QString::fromLocal8Bit(strerror(errno)));
            } else {
                response.body = std::move(transfer->body);
                response.bodyFileBytes = transfer->written;
            }
        }
        if (response.failure != Failure::None) {
            response.status = 0;
            response.headers.clear();
        }
        // From a later turn of the event loop, not from inside the reply's signal: a completion may start
        // new transfers or destroy this client, and the reply may go only once its signal has returned.
        // (ThreadSanitizer also loses track of locks taken there.)
        QMetaObject::invokeMethod(
            this,
            [this, reply, done = std::move(transfer->done), response] {
                release(reply);
                done(response);
            },
            Qt::QueuedConnection);
    });
}

} // namespace hv
