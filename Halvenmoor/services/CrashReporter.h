#pragma once

#include "services/PrivacyFilter.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <deque>
#include <mutex>

namespace hv {

class BackgroundPool;
class Clock;
class HttpClient;

/// Error reports: the latest breadcrumbs, non-fatal errors turned into JSON reports, a spool of reports not
/// yet delivered, their upload, and the crash marker that a crashed launch leaves for the next one.
///
/// A report is written privately into `<reports>/pending/` and sent with a POST to the upload URL; it is
/// deleted after a 2xx answer and kept otherwise (the next report or launch tries again). The spool keeps
/// the newest `maxPendingReports`. Every text in a report or breadcrumb passes the PrivacyFilter.
///
/// addBreadcrumb and recordError may be called from any thread; the rest on the main thread. The reporter
/// must outlive every thread that may still call it (the app keeps it for the whole process).
class CrashReporter final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString reportsFolder; ///< "<app data>/Reports": pending/ and the crash marker go here
        QUrl uploadUrl;        ///< empty: reports stay in the spool
        QByteArray apiKey;     ///< sent as "X-Api-Key" when not empty; never written anywhere
        QString version;       ///< the app's version, in every report
        QString homePath;      ///< replaced by "~" in every text
        int maxPendingReports = 32;
        int maxBreadcrumbs = 64;
    };

    /// Keeps references to `http`, `clock` and `pool`, which must outlive the reporter. Reports are written
    /// on `pool` (they are flushed to disk, which may take a while).
    CrashReporter(Options options, HttpClient& http, const Clock& clock, BackgroundPool& pool,
                  QObject* parent = nullptr);

    /// Adds one line to the ring of breadcrumbs (the oldest falls out past maxBreadcrumbs). Any thread.
    void addBreadcrumb(const QString& line);
    /// The breadcrumbs, oldest first, as reports carry them. Any thread.
    [[nodiscard]] QStringList breadcrumbs() const;

    /// Makes one non-fatal report: the error text, `userInfo` with "context" set to `context` (replacing a
    /// caller's own entry), and the breadcrumbs. It is written on the pool, then its upload starts on the
    /// main thread. A report that cannot be written is lost silently. Any thread.
    void recordError(const QString& error, const QString& context, const QVariantMap& userInfo = {});

    /// Installs the crash handler, which writes markerPath() on a fatal signal or an uncaught exception.
    bool installCrashHandler();
    /// Turns a marker left by a crashed launch into a pending report (fatal: true), written on the pool and
    /// then uploaded. Call before installCrashHandler().
    void collectCrashMarker();

    /// Sends the pending reports, oldest first, one at a time; stops at the first that fails.
    void uploadPending();
    /// Whether an upload is running.
    [[nodiscard]] bool isUploading() const { return m_uploading; }

    /// The pending report files, oldest first.
    [[nodiscard]] QStringList pendingReports() const;
    [[nodiscard]] QString pendingFolder() const;
    [[nodiscard]] QString markerPath() const;
    [[nodiscard]] const PrivacyFilter& privacyFilter() const { return m_filter; }

private:
    struct Breadcrumb {
        QDateTime time;
        QString text;
    };

    // Writes the report on the pool, then asks the main thread to upload.
    void spool(const QByteArray& json, const QDateTime& time);
    void uploadNext();
    [[nodiscard]] QString systemDescription() const;

    const Options m_options;
    const PrivacyFilter m_filter;
    HttpClient& m_http;
    const Clock& m_clock;
    BackgroundPool& m_pool;

    mutable std::mutex m_breadcrumbMutex;
    std::deque<Breadcrumb> m_breadcrumbs;
    bool m_uploading = false;
};

} // namespace hv
