#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

/// The process's last words: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or an uncaught
/// exception, a small crash marker file is written, and the next launch turns it into a report.
///
/// The signal handler runs on an alternate stack (so a stack overflow of the main thread is caught too) and
/// does only async-signal-safe work: it writes bytes prepared beforehand (the marker's path, the version and
/// the latest breadcrumbs) with open/write/close, then lets the signal kill the process as it would have.
/// Process-wide state; only the crash reporter uses it.
namespace hv::CrashHandler {

/// What a marker says about the crash.
struct Marker {
    int signal = 0;                 ///< the fatal signal, 0 for an uncaught exception
    QString exception;              ///< the uncaught exception's type and message, when that was the cause
    std::optional<qint64> unixTime; ///< when it happened, seconds since 1970; none when no number is given
    QString version;                ///< the app version that crashed
    QStringList breadcrumbs;        ///< the latest breadcrumb lines, oldest first
};

/// The largest breadcrumb text kept for the handler; older lines are dropped first to fit.
inline constexpr int maxBreadcrumbBytes = 16 * 1024;

/// Installs the handlers once per process; later calls change nothing and return true. Returns false
/// when the path is too long or a handler cannot be installed. `markerPath` must stay valid for the process
/// (its folder is not created here).
bool install(const QString& markerPath, const QString& version);
[[nodiscard]] bool isInstalled();

/// Replaces the breadcrumb lines a marker would carry (oldest first; already free of private paths). Any
/// thread; callers serialise their calls.
void setBreadcrumbs(const QStringList& lines);

/// Reads the marker at `path` and removes it. Nothing when there is none or it is not a marker; only a
/// regular file of at most 64 KiB with no other name is read (never through a link, never waiting on a
/// pipe). Whatever else stands at `path` (a link, a pipe, a file with another hard link, a file this process
/// may not read) is removed too (only that name: what it leads to stays), with a log line, so that the next
/// crash can be recorded; a folder stays and is logged. The handler itself writes only a regular file with no
/// other name, never truncating anything else, and never waits.
[[nodiscard]] std::optional<Marker> takeMarker(const QString& path);

} // namespace hv::CrashHandler
