/*
 * Runs the update cycle: check() asks the feed over HTTPS, feedArrived() picks the newest
 * acceptable item and asks the user driver or downloads it at once, and download() streams the
 * archive to a private file. prepare() then checks its signature, unpacks it and checks it off the
 * main thread, and prepared() keeps the result in m_staged until installNow() or installOnQuit()
 * activates it. m_busy allows one check or download at a time. m_generation is bumped by each new
 * check, download or cancel, and every callback compares it with the value it captured, so stale
 * replies are ignored. start() must succeed before any check runs.
 */
#include "services/Updater.h"

#include "platform/BackgroundJob.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "services/MinisignSignature.h"
#include "services/UpdateFeed.h"
#include "services/UpdatePackage.h"
#include "services/UpdateUserDriver.h"
#include "services/UpdaterDelegate.h"
#include "services/VersionPrecedence.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace hv {

// The base time plus the time to move the largest admitted archive at the slowest accepted rate.
// Were the cap 1,000,000 bytes at 10,000 bytes per second, this adds 100,000 ms. A rate of zero or
// below counts as 1 byte per second, so there is never a division by zero.
std::chrono::milliseconds Updater::DownloadLimits::transferLimit() const {
    return transferBase + std::chrono::milliseconds(UpdateFeed::maxArchiveBytes * 1000 /
                                                    std::max<qint64>(slowestBytesPerSecond, 1));
}

// m_driver may be null; every use below checks it first, and without a driver only the delegate
// hears about checks.
Updater::Updater(Dependencies dependencies, UpdaterDelegate& delegate, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_delegate(delegate), m_driver(m_deps.userDriver) {}

Updater::~Updater() {
    // The scheduled callback captures a raw `this`, so it must not fire after destruction.
    m_daily.cancel();
    // The client may keep the transfer (and its completion) a while, or drop it without a word: the partial
    // file goes now. A staged update that was not installed is removed with m_staged.
    if (const std::shared_ptr<StagingFolder> download = m_downloadFolder.lock()) download->remove();
}

// Calling it again after a success does nothing. A failure keeps its reason in m_startError, so a
// later user-initiated check can show it.
bool Updater::start(QString* error) {
    if (m_started) return true;
    QString reason;
    // locateInstallation is only asked when the key parses; otherwise the key's reason is the one
    // reported.
    if (!MinisignKey::parse(m_deps.publicKey)) {
        reason = QStringLiteral("This build of Halvenmoor has no key to check updates with.");
    } else if (std::optional<UserInstallation> installation = m_deps.locateInstallation(&reason)) {
        m_installation = std::move(installation);
    }
    if (!m_installation) {
        m_startError = reason;
        if (error) *error = reason;
        return false;
    }
    m_started = true;
    m_startError.clear();
    // A download or staged update of a process that was killed, or quit before it installed, stays behind
    // otherwise, up to a whole version each time.
    m_deps.pool.run([installation = *m_installation] { installation.sweepStagingFolders(); });
    scheduleDailyCheck();
    return true;
}

// Each firing schedules the next one, so checks repeat every checkInterval. The preference is read
// at each firing, so switching automatic checks off skips checks without stopping the timer.
// m_daily always holds the newest handle for the destructor to cancel.
void Updater::scheduleDailyCheck() {
    m_daily = m_deps.scheduler.schedule(checkInterval, [this] {
        if (automaticallyChecks()) checkInBackground();
        scheduleDailyCheck();
    });
}

void Updater::checkForUpdates() {
    check(true);
}

void Updater::checkInBackground() {
    check(false);
}

// A URL string from the delegate wins even when it is empty: an empty string gives no feed rather
// than falling back to the configured one.
std::optional<QUrl> Updater::feedUrl() const {
    const std::optional<QString> chosen = m_delegate.feedUrlString();
    const QUrl url = chosen ? QUrl(*chosen) : m_deps.configuredFeed;
    if (url.isEmpty()) return std::nullopt;
    return url;
}

// Unset means on; automatic downloads, below, default to off.
bool Updater::automaticallyChecks() const {
    return m_deps.preferences.boolValue(QString::fromLatin1(automaticChecksKey)).value_or(true);
}

void Updater::setAutomaticallyChecks(bool on) {
    m_deps.preferences.setValue(QString::fromLatin1(automaticChecksKey), on);
}

bool Updater::automaticallyDownloads() const {
    return m_deps.preferences.boolValue(QString::fromLatin1(automaticDownloadsKey)).value_or(false);
}

void Updater::setAutomaticallyDownloads(bool on) {
    m_deps.preferences.setValue(QString::fromLatin1(automaticDownloadsKey), on);
}

// Background checks report only to the delegate. User-initiated ones also show a window for each
// outcome.
void Updater::check(bool userInitiated) {
    if (!m_started) {
        // Never a silent no-op for the user: say why, and where to get the app by hand.
        if (userInitiated && m_driver) m_driver->showError(m_startError, m_deps.downloadPage);
        return;
    }
    if (m_busy) {
        // A check or download is already running: the user sees it rather than nothing.
        if (userInitiated && m_driver) {
            if (m_downloadingItem)
                m_driver->showDownloading(*m_downloadingItem);
            else
                m_driver->showChecking({});
        }
        return;
    }
    const std::optional<QUrl> url = feedUrl();
    // Only an https feed is accepted; any other scheme counts as no feed.
    if (!url || !url->isValid() || url->scheme() != QLatin1String("https")) {
        m_delegate.didNotFindUpdate(QStringLiteral("no https update feed is set"));
        if (userInitiated && m_driver)
            m_driver->showError(QStringLiteral("No update feed is set for this installation."),
                                m_deps.downloadPage);
        return;
    }
    m_busy = true;
    // Cancelling bumps the generation, so the feed reply that is still pending is dropped when it
    // arrives, and m_busy is cleared at once.
    const quint64 generation = ++m_generation;
    if (userInitiated && m_driver)
        m_driver->showChecking([this, self = QPointer<Updater>(this), generation] {
            if (!self || generation != m_generation) return;
            ++m_generation;
            m_busy = false;
        });
    // Stamped before the reply, so a failed check still counts as a check.
    m_deps.preferences.setValue(QString::fromLatin1(lastCheckKey), QDateTime::currentDateTimeUtc());

    HttpRequest request;
    request.url = *url;
    request.maxBodyBytes = UpdateFeed::maxFeedBytes;
    request.headers = {{"Accept", "application/json"}};
    m_deps.http.send(request, [this, self = QPointer<Updater>(this), generation,
                               userInitiated](const HttpResponse& response) {
        if (!self || generation != m_generation) return;
        // A transport failure gives the client's text; otherwise the status is reported, for
        // example "status 404".
        if (!response.succeeded()) {
            const QString error =
                response.failure != HttpResponse::Failure::None
                    ? response.errorText
                    : QStringLiteral("the feed answered with status %1").arg(response.status);
            m_busy = false;
            m_delegate.didNotFindUpdate(QStringLiteral("the update feed could not be read: ") + error);
            if (userInitiated && m_driver)
                m_driver->showError(QStringLiteral("The update feed could not be read: %1.").arg(error),
                                    m_deps.downloadPage);
            return;
        }
        feedArrived(userInitiated, response.body);
    });
}

void Updater::feedArrived(bool userInitiated, const QByteArray& body) {
    QString problem;
    const std::optional<UpdateFeed> feed = UpdateFeed::parse(body, &problem);
    if (!feed) {
        m_busy = false;
        m_delegate.didNotFindUpdate(QStringLiteral("the update feed is malformed: ") + problem);
        if (userInitiated && m_driver)
            m_driver->showError(QStringLiteral("The update feed is malformed: %1.").arg(problem),
                                m_deps.downloadPage);
        return;
    }
    m_delegate.didLoadFeed(feed->listedCount);
    // Only background checks pass over a skipped version; a check the user asks for offers it
    // again.
    const QString skipped =
        userInitiated
            ? QString()
            : m_deps.preferences.stringValue(QString::fromLatin1(skippedVersionKey)).value_or(QString());
    std::optional<UpdateItem> item = feed->newestAbove(m_deps.installedVersion, skipped);
    // A staged version equal to or newer than the feed's pick wins. Staged 2.1 with a feed
    // offering 2.1 means nothing to fetch; a feed offering 2.2 is downloaded.
    if (item && m_staged && !VersionPrecedence::isOlder(m_staged->item.version, item->version))
        item.reset(); // already staged: nothing newer to fetch
    if (!item) {
        m_busy = false;
        m_delegate.didNotFindUpdate(
            QStringLiteral("You're up to date: %1 is the newest version.")
                .arg(m_staged ? m_staged->item.displayVersion : m_deps.installedVersion));
        if (userInitiated && m_driver) {
            if (m_staged)
                m_driver->showReadyToInstall(m_staged->item,
                                             [this, self = QPointer<Updater>(this)](bool now) {
                                                 if (self && now) installNow();
                                             });
            else
                m_driver->showUpToDate(m_deps.installedVersion);
        }
        return;
    }
    m_delegate.didFindValidUpdate(*item);
    // Background checks with automatic downloads on fetch without asking, and they show no
    // windows.
    if (!userInitiated && automaticallyDownloads()) {
        download(*item, false);
        return;
    }
    // A background check found an update, but there is no driver to ask, so the check just ends.
    if (!m_driver) {
        m_busy = false;
        return;
    }
    // The generation is not bumped here, so a reply that comes after a newer check started is
    // ignored.
    const quint64 generation = m_generation;
    m_driver->showUpdateFound(*item, [this, self = QPointer<Updater>(this), generation, item = *item,
                                      userInitiated](UpdateUserDriver::Choice choice) {
        if (!self || generation != m_generation) return;
        if (choice == UpdateUserDriver::Choice::install) {
            download(item, true);
            return;
        }
        // "Later" and "skip" both end the check; a skip is stored so that the next background
        // check passes that version over.
        if (choice == UpdateUserDriver::Choice::skip)
            m_deps.preferences.setValue(QString::fromLatin1(skippedVersionKey), item.version);
        m_busy = false;
        (void)userInitiated;
    });
}

void Updater::download(const UpdateItem& item, bool userInitiated) {
    m_busy = true;
    m_downloadingItem = item;
    const quint64 generation = ++m_generation;
    if (userInitiated && m_driver) m_driver->showDownloading(item);
    m_delegate.willDownloadUpdate(item);
    // The download goes straight to a private file beside the versions, never whole into memory.
    QString problem;
    // The download goes into a fresh staging folder; failing to make one aborts before any
    // transfer starts.
    std::optional<StagingFolder> made = m_installation->makeStagingFolder(&problem);
    if (!made) {
        m_delegate.didFailToDownload(item, problem);
        abort(problem, userInitiated);
        return;
    }
    // Owned by the completion: the folder goes when the transfer ends or is dropped unfinished.
    const auto folder = std::make_shared<StagingFolder>(std::move(*made));
    // A weak reference only, so the destructor can remove the partial file while the transfer
    // still owns the folder.
    m_downloadFolder = folder;
    HttpRequest request;
    request.url = item.url;
    request.bodyFile = folder->path() + QLatin1Char('/') + item.fileName();
    // The feed's length is the cap (the feed admits none above UpdateFeed::maxArchiveBytes): a longer body is
    // cut off and refused, a shorter one is refused below.
    request.maxBodyBytes = std::min(item.length, UpdateFeed::maxArchiveBytes);
    request.inactivityLimit = m_deps.downloadLimits.inactivity;
    request.transferLimit = m_deps.downloadLimits.transferLimit();
    m_deps.http.send(request, [this, self = QPointer<Updater>(this), generation, item, userInitiated, folder,
                               archivePath = request.bodyFile](const HttpResponse& response) {
        // A stale completion (after a cancel or a newer check, or once the updater is gone)
        // removes its folder and stops.
        if (!self || generation != m_generation) {
            folder->remove();
            return;
        }
        m_downloadFolder.reset(); // from here on the background job holds it
        QString error;
        if (response.failure != HttpResponse::Failure::None)
            error = response.errorText;
        else if (!response.succeeded())
            error = QStringLiteral("the server answered with status %1").arg(response.status);
        else if (response.bodyFileBytes != item.length)
            error = QStringLiteral("the download has %1 bytes, the feed says %2")
                        .arg(response.bodyFileBytes)
                        .arg(item.length);
        if (!error.isEmpty()) {
            folder->remove();
            m_delegate.didFailToDownload(item, error);
            abort(error, userInitiated);
            return;
        }
        m_delegate.didDownloadUpdate(item);
        // The middle callable compares the captured generation with the current one, so a newer
        // check can mark this job's result as stale.
        runInBackground(
            m_deps.pool, QPointer<Updater>(this),
            // The job holds copies only: the updater may be gone before it ends.
            [job = PrepareJob{item, m_deps.publicKey, m_deps.installedVersion, *m_installation, folder,
                              archivePath}] { return prepare(job); },
            [generation](Updater& updater) { return generation == updater.m_generation; },
            [item, userInitiated](Updater& updater, Prepared result) {
                updater.prepared(item, userInitiated, std::move(result));
            });
    });
}

// Runs on a pool thread and touches only the job's copies. Each failure goes through `fail`, which
// also removes the downloaded archive.
Updater::Prepared Updater::prepare(const PrepareJob& job) {
    const UpdateItem& item = job.item;
    Prepared result;
    const QString& archivePath = job.archivePath;
    auto fail = [&](QString problem) -> Prepared {
        job.downloadFolder->remove();
        result.problem = std::move(problem);
        return std::move(result);
    };

    // The signature first: nothing of the archive is read before it is known to be ours.
    QString problem;
    const std::optional<MinisignKey> key = MinisignKey::parse(job.publicKey);
    const std::optional<MinisignSignature> signature = MinisignSignature::parse(item.signature, &problem);
    if (!key) return fail(QStringLiteral("no key to check updates with"));
    if (!signature) return fail(QStringLiteral("the update's signature is malformed: ") + problem);
    const std::optional<MinisignSignature::FileHash> hash = MinisignSignature::hashFile(archivePath);
    if (!hash) return fail(QStringLiteral("cannot read the download"));
    if (const QString why = signature->verify(*key, *hash); !why.isEmpty())
        return fail(QStringLiteral("the update is not signed by Halvenmoor: ") + why);
    // The version and file name must come from the signed trusted comment and equal the feed's.
    // Otherwise a signed archive of one release could be listed under another.
    const std::optional<QByteArray> signedVersion = signature->trustedField("version");
    const std::optional<QByteArray> signedFile = signature->trustedField("file");
    if (!signedVersion || !signedFile || QString::fromUtf8(*signedVersion) != item.version ||
        QString::fromUtf8(*signedFile) != item.fileName())
        return fail(QStringLiteral("the signed version or file name does not match the feed"));
    // Compared with the signed version, so an older archive that is validly signed cannot be
    // staged over the installed one.
    if (!VersionPrecedence::isOlder(job.installedVersion, QString::fromUtf8(*signedVersion)))
        return fail(QStringLiteral("the signed version is not newer than the installed one"));

    std::optional<StagingFolder> staging = job.installation.makeStagingFolder(&problem);
    if (!staging) return fail(problem);
    // A refused tree goes with `staging`.
    if (!UpdatePackage::extract(archivePath, staging->path(), &problem)) return fail(problem);
    // Offered only when it can be switched to: the program must be there.
    const QFileInfo program(staging->path() + QStringLiteral("/bin/Halvenmoor"));
    // A link named bin/Halvenmoor is refused too, even though the package may hold links that stay
    // inside the tree.
    if (!program.isFile() || program.isSymLink())
        return fail(QStringLiteral("the update holds no bin/Halvenmoor"));
    // The archive is no longer needed once its tree is staged.
    job.downloadFolder->remove();
    result.stagedFolder = std::move(staging);
    return result;
}

// Back on the main thread, after a prepare that was not made stale.
void Updater::prepared(const UpdateItem& item, bool userInitiated, Prepared result) {
    m_downloadingItem.reset();
    if (!result.stagedFolder) {
        abort(result.problem, userInitiated);
        return;
    }
    // A newer staged update replaces the earlier one (whose folder goes with it); only the last one installs.
    m_staged.reset();
    m_staged.emplace(Staged{item, std::move(*result.stagedFolder)});
    m_busy = false;
    // Guarded by QPointer, so the delegate and the driver may keep it and call it after the
    // updater is gone.
    auto now = [self = QPointer<Updater>(this)] {
        if (self) self->installNow();
    };
    m_delegate.willInstallUpdateOnQuit(item, now);
    if (userInitiated && m_driver)
        m_driver->showReadyToInstall(item, [now](bool installNow) {
            if (installNow) now();
        });
}

// Leaves m_staged alone: an update staged earlier stays ready to install.
void Updater::abort(const QString& error, bool userInitiated) {
    m_busy = false;
    m_downloadingItem.reset();
    m_delegate.didAbort(error);
    if (userInitiated && m_driver)
        m_driver->showError(QStringLiteral("The update could not be installed: %1.").arg(error),
                            m_deps.downloadPage);
}

bool Updater::activateStaged(QString* problem) {
    if (!m_staged || !m_installation) return false;
    // Moved out, so that its lock ends here, before the new version starts: a refused tree goes with it,
    // an installed one is no longer at the staging path.
    Staged staged = std::move(*m_staged);
    m_staged.reset();
    m_delegate.willInstallUpdate(staged.item);
    // m_staged is already empty, so a failed activation is not tried again at quit.
    return m_installation->activate(staged.folder.path(), staged.item.version, problem);
}

// Called while the app quits, so a failure only reaches the delegate, with no window.
void Updater::installOnQuit() {
    QString problem;
    if (!m_staged) return;
    if (!activateStaged(&problem)) m_delegate.didAbort(problem);
}

void Updater::installNow() {
    QString problem;
    if (!m_staged) return;
    if (!activateStaged(&problem)) {
        abort(problem, true);
        return;
    }
    // Activation already replaced the version, so a failed start is reported but the new version
    // starts next time.
    if (!m_deps.launchDetached(m_installation->currentExecutable(), {})) {
        abort(QStringLiteral("the new version is installed but did not start; it starts next time"), true);
        return;
    }
    // Quit is optional; without it the old process keeps running beside the new one.
    if (m_deps.quit) m_deps.quit();
}

} // namespace hv
