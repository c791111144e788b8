/*
 * Fetches remote values over HTTP, activates them in the settings and keeps a copy with its ETag
 * and fetch time in a private cache file. `start` reads that cache on the pool, activates any
 * cached values, restores the ETag and last fetch time, then calls `fetchAndActivate`. That call
 * may answer at once (fetched too recently, or a fetch already running); otherwise it sends a
 * request, conditional when an ETag is known. A 304 only refreshes the time and the cache, while a
 * 200 body is parsed on the pool and handed to `finishFetch`. `m_fetching` is set while a request
 * is open and cleared on every outcome.
 */
#include "services/RemoteConfigClient.h"

#include "platform/BackgroundJob.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "services/PrivateFiles.h"
#include "services/RemoteSettings.h"

#include <nlohmann/json.hpp>

namespace hv {

namespace {

// The cache file holds the values plus an ETag and a time, so it is allowed twice a document's
// size; a larger file is set aside by `PrivateFiles::read`.
constexpr qint64 maxCacheBytes = 2 * RemoteValues::maxDocumentBytes;

struct Cache {
    std::optional<RemoteValues> values;
    QByteArray etag;
    std::optional<std::chrono::system_clock::time_point> fetchTime;
};

// Each part is taken only when present and well formed. An unreadable file yields an empty Cache,
// so `start` activates nothing, sends no If-None-Match and does not wait out the fetch interval.
Cache readCache(const QString& path) {
    Cache cache;
    const std::optional<QByteArray> text = PrivateFiles::read(path, maxCacheBytes);
    if (!text) return cache;
    const nlohmann::json root = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return cache;
    // The values are serialized again and run through `RemoteValues::parse`, so cached values pass
    // the same check as fetched ones.
    if (const auto values = root.find("values"); values != root.end() && values->is_object())
        cache.values = RemoteValues::parse(QByteArray::fromStdString(values->dump()));
    if (const auto etag = root.find("etag"); etag != root.end() && etag->is_string())
        cache.etag = QByteArray::fromStdString(etag->get<std::string>());
    if (const auto time = root.find("fetchTimeMs"); time != root.end() && time->is_number_integer())
        cache.fetchTime =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(time->get<qint64>()));
    return cache;
}

QByteArray cacheText(const RemoteValues& values, const QByteArray& etag,
                     std::optional<std::chrono::system_clock::time_point> fetchTime) {
    const QByteArray valuesJson = values.toJson();
    // The values are embedded as a JSON object, not as a string, which is the form `readCache`
    // expects.
    nlohmann::json root = {{"values", nlohmann::json::parse(valuesJson.begin(), valuesJson.end())},
                           {"etag", etag.toStdString()}};
    // Without a fetch time the key is left out, and `readCache` then restores no last fetch.
    if (fetchTime)
        root["fetchTimeMs"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(fetchTime->time_since_epoch()).count();
    return QByteArray::fromStdString(root.dump());
}

// An ETag goes back in a request header: anything but visible ASCII makes it unusable.
QByteArray usableEtag(const QByteArray& etag) {
    // An ETag longer than 256 bytes, or one holding a tab (0x09) or any non-ASCII byte, becomes
    // empty, so no If-None-Match is sent.
    if (etag.size() > 256) return {};
    for (const char c : etag)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return {};
    return etag;
}

} // namespace

RemoteConfigClient::RemoteConfigClient(Options options, HttpClient& http, const Clock& clock,
                                       BackgroundPool& pool, RemoteSettings& settings, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_http(http), m_clock(clock), m_pool(pool),
      m_settings(&settings) {}

void RemoteConfigClient::start(Done done) {
    runInBackground(
        m_pool, QPointer<RemoteConfigClient>(this), [path = m_options.cacheFile] { return readCache(path); },
        [](RemoteConfigClient&) { return true; },
        [done = std::move(done)](RemoteConfigClient& client, Cache cache) {
            if (cache.values && client.m_settings) client.m_settings->activate(*cache.values);
            // The ETag is kept only alongside cached values, because a later 304 would otherwise
            // confirm values that were never activated.
            if (cache.values) client.m_etag = usableEtag(cache.etag);
            client.m_lastFetch = cache.fetchTime;
            client.fetchAndActivate(done);
        });
}

void RemoteConfigClient::fetchAndActivate(Done given) {
    // Every result passes through this wrapper, so `fetchFinished` is emitted after each callback,
    // whichever branch ends the fetch.
    Done done = [this, given = std::move(given)](Status status, const QString& error, bool changed) {
        if (given) given(status, error, changed);
        emit fetchFinished(status);
    };
    const auto now = m_clock.wallNow();
    // A clock set back makes the last fetch lie in the future: that does not hold fetches back.
    if (m_lastFetch && now >= *m_lastFetch && now - *m_lastFetch < m_options.minimumFetchInterval) {
        // Queued, so `done` runs after this call returns, as it does on the network paths. With a
        // one-hour interval and a fetch 20 minutes ago, no request is sent.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(Status::usedEarlierValues, QString(), false); },
            Qt::QueuedConnection);
        return;
    }
    // A second call while a request is open fails instead of joining it, and it leaves
    // `m_fetching` as it is.
    if (m_fetching) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(Status::failed, QStringLiteral("a fetch is already running"), false);
            },
            Qt::QueuedConnection);
        return;
    }
    m_fetching = true;
    HttpRequest request;
    request.url = m_options.url;
    request.maxBodyBytes = RemoteValues::maxDocumentBytes;
    request.headers = {{"Accept", "application/json"}};
    if (!m_options.apiKey.isEmpty()) request.headers.append({"X-Api-Key", m_options.apiKey});
    if (!m_etag.isEmpty()) request.headers.append({"If-None-Match", m_etag});

    m_http.send(request, [this, self = QPointer<RemoteConfigClient>(this),
                          done = std::move(done)](const HttpResponse& response) {
        // Once the client is destroyed, the answer is dropped without touching members.
        if (!self) return;
        if (response.failure != HttpResponse::Failure::None) {
            m_fetching = false;
            done(Status::failed, response.errorText, false);
            return;
        }
        // Not modified: the active values stay, and the time is refreshed so the interval counts
        // from now and is stored in the cache.
        if (response.status == 304) {
            m_fetching = false;
            m_lastFetch = m_clock.wallNow();
            saveCache();
            done(Status::usedEarlierValues, QString(), false);
            return;
        }
        if (response.status != 200) {
            m_fetching = false;
            done(Status::failed, QStringLiteral("the server answered with status %1").arg(response.status),
                 false);
            return;
        }
        // The body is parsed on the pool; the ETag is taken from this response now, to be stored
        // only if parsing succeeds.
        runInBackground(
            m_pool, QPointer<RemoteConfigClient>(this),
            [body = response.body] { return RemoteValues::parse(body); },
            [](RemoteConfigClient&) { return true; },
            [etag = response.header("etag"), done](RemoteConfigClient& client,
                                                   std::optional<RemoteValues> values) {
                client.finishFetch(values, etag, done);
            });
    });
}

void RemoteConfigClient::finishFetch(const std::optional<RemoteValues>& values, const QByteArray& etag,
                                     const Done& done) {
    m_fetching = false;
    // A failed parse keeps the previous ETag and fetch time, so the next call fetches again.
    if (!values) {
        done(Status::failed, QStringLiteral("the remote values are not a JSON object of at most 64 KiB"),
             false);
        return;
    }
    // Without settings nothing is activated and `changed` stays false.
    const bool changed = m_settings && m_settings->activate(*values);
    m_etag = usableEtag(etag);
    m_lastFetch = m_clock.wallNow();
    saveCache();
    done(Status::fetchedFromRemote, QString(), changed);
}

void RemoteConfigClient::saveCache() const {
    if (!m_settings) return;
    // The text is built here from the activated values; only the write runs on the pool, and a
    // failed write leaves the previous file.
    m_pool.run([path = m_options.cacheFile, text = cacheText(m_settings->activated(), m_etag, m_lastFetch)] {
        PrivateFiles::write(path, text);
    });
}

} // namespace hv
