#pragma once

#include "services/RemoteSettings.h"
#include "services/RemoteValues.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace hv {

class BackgroundPool;
class Clock;
class HttpClient;

/// Fetches the remote values and activates them in RemoteSettings.
///
/// A fetch is a GET of the configured URL answering a JSON object (RemoteValues::parse); the ETag is sent
/// back with If-None-Match. The activated values, the ETag and the time of the last successful fetch are
/// kept privately in the cache file, so the next launch starts with them. A fetch less than the minimum
/// interval after the last successful one sends nothing and keeps the values in force. Bodies are parsed
/// and the cache is read and written on the background pool. Main thread only.
class RemoteConfigClient final : public QObject {
    Q_OBJECT
public:
    /// As the trace line reports it.
    enum class Status {
        fetchedFromRemote = 0, ///< a new document came and was activated
        usedEarlierValues = 1, ///< nothing new: throttled, or the server said "not modified"
        failed = 2,            ///< no usable answer; the values in force stay
    };
    Q_ENUM(Status)
    using Done = std::function<void(Status status, const QString& error, bool changed)>;

    struct Options {
        QUrl url;
        QByteArray apiKey; ///< sent as "X-Api-Key" when not empty
        QString cacheFile;
        std::chrono::seconds minimumFetchInterval{3600};
    };

    /// Keeps references to everything passed; they must outlive the client.
    RemoteConfigClient(Options options, HttpClient& http, const Clock& clock, BackgroundPool& pool,
                       RemoteSettings& settings, QObject* parent = nullptr);

    /// Loads the cache (activating its values without raising the version), then fetches and activates;
    /// `done` gets the fetch's outcome.
    void start(Done done);
    /// Fetches (unless throttled) and activates what came. Before start() has loaded the cache, fetches
    /// as if nothing had been fetched before.
    void fetchAndActivate(Done done);

signals:
    /// After every fetchAndActivate, once its completion has run.
    void fetchFinished(RemoteConfigClient::Status status);

private:
    void finishFetch(const std::optional<RemoteValues>& values, const QByteArray& etag, const Done& done);
    void saveCache() const;

    const Options m_options;
    HttpClient& m_http;
    const Clock& m_clock;
    BackgroundPool& m_pool;
    QPointer<RemoteSettings> m_settings;
    QByteArray m_etag;
    std::optional<std::chrono::system_clock::time_point> m_lastFetch;
    bool m_fetching = false;
};

} // namespace hv
