#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace hv {

/// One HTTPS request. The client refuses every other scheme.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    /// Extra request headers, sent as given (names are case-insensitive on the wire).
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// The largest response body accepted; a body that grows past it is cut off and the transfer fails.
    qint64 maxBodyBytes = 1024 * 1024;
    /// When set, the body is written to this new file (made 0600, never over an existing name or through a
    /// link) as it arrives instead of being kept in the response, so that a large body is never held in
    /// memory. After a failure the file may hold part of the body: the caller removes it.
    QString bodyFile;
    /// Time allowed for the whole transfer; none: the client's own limit.
    std::optional<std::chrono::milliseconds> transferLimit;
    /// The longest wait for the next byte of the answer (from the start, and between bytes); none: no limit
    /// but the whole transfer's.
    std::optional<std::chrono::milliseconds> inactivityLimit;
};

/// The outcome of one request. A status outside 2xx is an answer, not a failure: `failure` says whether an
/// answer came at all.
struct HttpResponse {
    enum class Failure {
        None,        ///< a complete answer came; see `status`
        InsecureUrl, ///< not an https URL: nothing was sent
        Tls,         ///< the server's certificate or the handshake was refused
        Timeout,     ///< no complete answer within the transfer time limit, or no byte within the inactivity
                     ///< limit
        TooLarge,    ///< the body (or its announced length) exceeded the request's limit
        Network,     ///< any other transport failure, a truncated body among them
    };

    Failure failure = Failure::None;
    int status = 0;
    QByteArray body;
    /// The bytes written to the request's bodyFile (then `body` is empty).
    qint64 bodyFileBytes = 0;
    /// Response headers with lower-case names.
    QList<std::pair<QByteArray, QByteArray>> headers;
    /// Why the request failed, for breadcrumbs and trace lines; never contains the URL's query.
    QString errorText;

    /// A complete answer with a 2xx status.
    [[nodiscard]] bool succeeded() const { return failure == Failure::None && status >= 200 && status < 300; }
    /// The value of the first header named `lowerCaseName`, or an empty array.
    [[nodiscard]] QByteArray header(const QByteArray& lowerCaseName) const {
        for (const auto& [name, value] : headers)
            if (name == lowerCaseName) return value;
        return {};
    }
};

/// Sends HTTPS requests. Used on the main thread only; completions run on the main thread too, always after
/// `send` has returned.
class HttpClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    virtual ~HttpClient() = default;

    /// Starts one transfer and calls `done` exactly once with its outcome, unless the client is destroyed
    /// first (then `done` is never called).
    virtual void send(const HttpRequest& request, Completion done) = 0;
};

/// `text` with the query and fragment cut from every http(s) URL in it, so that keys passed in a query never
/// reach a log or a report. Linear in the text's length.
[[nodiscard]] QString withoutUrlQueries(const QString& text);

/// Where the first URL scheme at or after `from` ends, past its "://" ("https://x": 8), or -1 when there is
/// none. A scheme begins a word with an ASCII letter and goes on with letters, digits, "+", "." or "-". The
/// work is in step with the text from `from` to the answer, so a caller that goes on from there reads a text
/// once.
[[nodiscard]] qsizetype urlSchemeEnd(QStringView text, qsizetype from);

} // namespace hv
