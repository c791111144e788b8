/*
 * Turns errors and crashes into JSON reports, spools them to disk on a background pool and uploads
 * them one at a time from the main thread. Breadcrumbs live in a mutex-guarded deque, and once
 * CrashHandler is installed each new crumb republishes the whole ring to it, so a crash marker
 * carries the latest lines. recordError and collectCrashMarker each build a report and hand it to
 * spool, which writes the file on the pool and then asks the main thread to run uploadPending.
 * uploadNext posts the oldest readable report, deletes it after a successful answer and continues
 * from the HTTP callback; m_uploading keeps a second chain from starting while one runs.
 */
#include "services/CrashReporter.h"

#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "services/CrashHandler.h"
#include "services/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>
#include <csignal>
#include <mutex>
#include <nlohmann/json.hpp>

namespace hv {

namespace {

constexpr qint64 maxReportBytes = 1024 * 1024;
constexpr qint64 maxUploadAnswerBytes = 16 * 1024;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// duration_cast truncates, so precision below a millisecond is dropped.
QDateTime toDateTime(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Only the five signals CrashHandler installs for get a name; any other number reads as "signal",
// giving a description such as "fatal signal N (signal)".
const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// The report files in `path`, oldest first (names begin with their time).
QStringList pendingIn(const QString& path) {
    // Sorting by name is sorting by time because spool starts each name with the time in
    // milliseconds, zero-padded to 16 digits: "0000000000000999-…" sorts before
    // "0000000000001000-…".
    const QDir folder(path);
    QStringList paths;
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

} // namespace

CrashReporter::CrashReporter(Options options, HttpClient& http, const Clock& clock, BackgroundPool& pool,
                             QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_filter(m_options.homePath, m_options.apiKey),
      m_http(http), m_clock(clock), m_pool(pool) {}

QString CrashReporter::pendingFolder() const {
    return m_options.reportsFolder + QStringLiteral("/pending");
}

QString CrashReporter::markerPath() const {
    return m_options.reportsFolder + QStringLiteral("/crash-marker");
}

void CrashReporter::addBreadcrumb(const QString& line) {
    // The time and the filtered text are made before locking, so the mutex guards only the deque.
    Breadcrumb crumb{toDateTime(m_clock.wallNow()), m_filter.apply(line)};
    std::lock_guard lock(m_breadcrumbMutex);
    m_breadcrumbs.push_back(std::move(crumb));
    // std::max(1, …) keeps at least one crumb even when maxBreadcrumbs is zero or negative.
    while (m_breadcrumbs.size() > size_t(std::max(1, m_options.maxBreadcrumbs)))
        m_breadcrumbs.pop_front();
    // The ring is rebuilt and handed over while the lock is held, which serialises setBreadcrumbs
    // calls as CrashHandler requires of its callers.
    if (CrashHandler::isInstalled()) {
        QStringList lines;
        for (const Breadcrumb& b : m_breadcrumbs)
            lines.append(isoTime(b.time) + QLatin1Char(' ') + b.text);
        CrashHandler::setBreadcrumbs(lines);
    }
}

QStringList CrashReporter::breadcrumbs() const {
    std::lock_guard lock(m_breadcrumbMutex);
    QStringList lines;
    for (const Breadcrumb& crumb : m_breadcrumbs)
        lines.append(isoTime(crumb.time) + QLatin1Char(' ') + crumb.text);
    return lines;
}

QString CrashReporter::systemDescription() const {
    return QSysInfo::prettyProductName() + QStringLiteral("; ") + QSysInfo::kernelType() + QLatin1Char(' ') +
           QSysInfo::kernelVersion() + QStringLiteral("; ") + QSysInfo::currentCpuArchitecture();
}

void CrashReporter::recordError(const QString& error, const QString& context, const QVariantMap& userInfo) {
    const QDateTime time = toDateTime(m_clock.wallNow());
    nlohmann::json info = nlohmann::json::object();
    // Keys and values both pass the filter; a caller's "context" entry is overwritten by the
    // assignment that follows.
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it)
        info[utf8(m_filter.apply(it.key()))] = utf8(m_filter.apply(it.value().toString()));
    info["context"] = utf8(m_filter.apply(context));

    nlohmann::json report = {
        {"id", utf8(QUuid::createUuid().toString(QUuid::WithoutBraces))},
        {"time", utf8(isoTime(time))},
        {"version", utf8(m_options.version)},
        {"system", utf8(systemDescription())},
        {"fatal", false},
        {"error", {{"description", utf8(m_filter.apply(error))}}},
        {"userInfo", info},
        {"breadcrumbs", nlohmann::json::array()},
    };
    // breadcrumbs() takes the mutex itself, so no lock is held here.
    for (const QString& line : breadcrumbs())
        report["breadcrumbs"].push_back(utf8(line));
    spool(QByteArray::fromStdString(report.dump(2)), time);
}

void CrashReporter::collectCrashMarker() {
    const std::optional<CrashHandler::Marker> marker = CrashHandler::takeMarker(markerPath());
    if (!marker) return;
    // A time no date can show (a damaged or forged marker) is replaced by the moment it is found; the
    // range is checked before Qt multiplies it into milliseconds.
    constexpr qint64 firstSecondOfYear10000 = 253'402'300'800;
    QDateTime time;
    if (marker->unixTime && *marker->unixTime >= 0 && *marker->unixTime < firstSecondOfYear10000)
        time = QDateTime::fromSecsSinceEpoch(*marker->unixTime, Qt::UTC);
    // Also covers a marker with no time at all.
    if (!time.isValid()) time = toDateTime(m_clock.wallNow());
    // Signal 0 is what the handler writes for an uncaught exception; a SIGSEGV marker reads "fatal
    // signal N (SIGSEGV)".
    const QString description = marker->signal != 0
                                    ? QStringLiteral("fatal signal %1 (%2)")
                                          .arg(marker->signal)
                                          .arg(QLatin1String(signalName(marker->signal)))
                                    : QStringLiteral("uncaught exception: %1").arg(marker->exception);
    nlohmann::json report = {
        {"id", utf8(QUuid::createUuid().toString(QUuid::WithoutBraces))},
        {"time", utf8(isoTime(time))},
        {"version", utf8(m_filter.apply(marker->version))},
        {"system", utf8(systemDescription())},
        {"fatal", true},
        {"error", {{"description", utf8(m_filter.apply(description))}, {"signal", marker->signal}}},
        {"userInfo", {{"context", "crash"}}},
        {"breadcrumbs", nlohmann::json::array()},
    };
    for (const QString& line : marker->breadcrumbs)
        report["breadcrumbs"].push_back(utf8(m_filter.apply(line)));
    spool(QByteArray::fromStdString(report.dump(2)), time);
}

bool CrashReporter::installCrashHandler() {
    // The folder must exist first: neither install nor the signal handler creates it.
    if (!PrivateFiles::ensureFolder(m_options.reportsFolder)) return false;
    if (!CrashHandler::install(markerPath(), m_options.version)) return false;
    addBreadcrumb(QStringLiteral("crash handler installed"));
    return true;
}

void CrashReporter::spool(const QByteArray& json, const QDateTime& time) {
    // Time 1000 ms gives "0000000000001000-<uuid>.json"; the UUID keeps two reports of the same
    // millisecond apart.
    const QString name = QStringLiteral("%1-%2.json")
                             .arg(time.toMSecsSinceEpoch(), 16, 10, QLatin1Char('0'))
                             .arg(QUuid::createUuid().toString(QUuid::Id128));
    // The job holds nothing of the reporter but a weak pointer: it may outlive it.
    m_pool.run([folder = pendingFolder(), name, json, cap = std::max(1, m_options.maxPendingReports),
                self = QPointer<CrashReporter>(this)] {
        {
            // One static mutex for every job of every reporter, so two jobs cannot both count the
            // folder below the cap and then both write.
            static std::mutex spoolMutex;
            std::lock_guard lock(spoolMutex);
            // Make room first, so the spool never holds more than its cap, oldest reports going first.
            QStringList pending = pendingIn(folder);
            // With cap 32 and 32 files, the oldest goes and the new one makes 32 again.
            while (!pending.isEmpty() && pending.size() >= cap)
                QFile::remove(pending.takeFirst());
            PrivateFiles::write(folder + QLatin1Char('/') + name, json);
        }
        // The upload is asked for even when the write failed; a running chain ignores the extra
        // call.
        postToMain(self, [](CrashReporter& reporter) { reporter.uploadPending(); });
    });
}

QStringList CrashReporter::pendingReports() const {
    return pendingIn(pendingFolder());
}

void CrashReporter::uploadPending() {
    // m_uploading stays true for the whole chain, so a repeated call while one runs returns here.
    if (m_uploading || m_options.uploadUrl.isEmpty()) return;
    uploadNext();
}

void CrashReporter::uploadNext() {
    QString path;
    std::optional<QByteArray> body;
    // Oldest first; an unreadable or oversized report is deleted and the next one is tried.
    for (const QString& candidate : pendingReports()) {
        body = PrivateFiles::read(candidate, maxReportBytes);
        if (body) {
            path = candidate;
            break;
        }
        QFile::remove(candidate); // unreadable or oversized: it could never be sent
    }
    // No readable report left: the chain ends and the flag is cleared.
    if (!body) {
        m_uploading = false;
        return;
    }
    m_uploading = true;
    HttpRequest request;
    request.method = "POST";
    request.url = m_options.uploadUrl;
    request.headers = {{"Content-Type", "application/json"}};
    if (!m_options.apiKey.isEmpty()) request.headers.append({"X-Api-Key", m_options.apiKey});
    request.body = *body;
    request.maxBodyBytes = maxUploadAnswerBytes;
    // `this` is used only after `self` shows the reporter still exists. A failed answer keeps the
    // file and stops the chain until the next uploadPending; a success removes it and goes on with
    // the next oldest.
    m_http.send(request, [this, self = QPointer<CrashReporter>(this), path](const HttpResponse& response) {
        if (!self) return;
        if (!response.succeeded()) {
            m_uploading = false;
            return;
        }
        QFile::remove(path);
        uploadNext();
    });
}

} // namespace hv
