#pragma once

#include "platform/ScheduledTask.h"
#include "services/UpdateItem.h"
#include "services/UserInstallation.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class BackgroundPool;
class HttpClient;
class Preferences;
class Scheduler;
class UpdateUserDriver;
class UpdaterDelegate;

/// The software updater: reads the feed, downloads the newest version above the installed one, verifies its
/// signature before anything else, unpacks it into a staging folder and switches the installation's
/// `current` link at quit or at once.
///
/// Trust comes only from `publicKey`: the feed and the download address may be anyone's. The signature's
/// trusted comment must name the item's version and file name, so an old signed archive cannot pass as a new
/// version. Any failure leaves the installation as it was. Main thread only; the file work runs on the pool.
class Updater final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours checkInterval{24};
    // Settings keys (the feed address key belongs to the delegate).
    static constexpr const char* automaticChecksKey = "updates.automaticChecks";
    static constexpr const char* automaticDownloadsKey = "updates.automaticDownloads";
    static constexpr const char* skippedVersionKey = "updates.skippedVersion";
    static constexpr const char* lastCheckKey = "updates.lastCheck";

    /// How long a download may take. It fails when no byte comes for `inactivity`, or when the whole transfer
    /// takes longer than `transferBase` plus the largest archive allowed (UpdateFeed::maxArchiveBytes) at
    /// `slowestBytesPerSecond`: a slow link still gets a large update, and a server that trickles cannot hold
    /// the updater longer than that, whatever length the (unsigned) feed announces.
    struct DownloadLimits {
        std::chrono::milliseconds inactivity = std::chrono::seconds(60);
        std::chrono::milliseconds transferBase = std::chrono::minutes(2);
        qint64 slowestBytesPerSecond = 4 * 1024;

        /// The whole-transfer limit of every download.
        [[nodiscard]] std::chrono::milliseconds transferLimit() const;
    };

    struct Dependencies {
        HttpClient& http;
        BackgroundPool& pool;
        Preferences& preferences;
        Scheduler& scheduler;
        QString installedVersion;
        QByteArray publicKey; ///< minisign public-key line
        QUrl configuredFeed;  ///< used when the delegate names none
        QUrl downloadPage;    ///< shown with every error
        /// The installation this process may update; nothing (with the reason) when there is none.
        std::function<std::optional<UserInstallation>(QString* reason)> locateInstallation;
        /// Starts a program detached with an argument list; false when it could not start.
        std::function<bool(const QString& program, const QStringList& arguments)> launchDetached;
        /// Ends the app (after an immediate installation started the new version).
        std::function<void()> quit;
        /// The windows of user-initiated checks; none: those checks run quietly.
        UpdateUserDriver* userDriver = nullptr;
        DownloadLimits downloadLimits;
    };

    /// Keeps references to the dependencies; they must outlive the updater. Nothing starts yet.
    Updater(Dependencies dependencies, UpdaterDelegate& delegate, QObject* parent = nullptr);
    /// Removes what this updater had on its way: the partial download, a staged update not installed.
    ~Updater() override;

    /// The windows of user-initiated checks; without one, those checks run quietly.
    void setUserDriver(UpdateUserDriver* driver) { m_driver = driver; }

    /// Finds the installation, removes (on the pool) the staging folders that ended processes left in it,
    /// and schedules the daily checks. False, with `error` saying why, when this installation cannot be
    /// updated or no key is built in; then nothing is ever downloaded.
    bool start(QString* error);
    [[nodiscard]] bool isStarted() const { return m_started; }
    /// Why start() failed; empty otherwise.
    [[nodiscard]] const QString& startError() const { return m_startError; }

    /// A check the user asked for: every step shows in the user driver; before a successful start it shows
    /// why updates cannot run here, with the download page.
    void checkForUpdates();
    /// A quiet check: shows something only when an update is found (and automatic downloads are off).
    void checkInBackground();
    /// Whether a check may start now (started, and no check or download running).
    [[nodiscard]] bool canCheckForUpdates() const { return m_started && !m_busy; }
    /// The address the next check will read.
    [[nodiscard]] std::optional<QUrl> feedUrl() const;

    [[nodiscard]] bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    [[nodiscard]] bool automaticallyDownloads() const;
    void setAutomaticallyDownloads(bool on);

    /// Whether a verified update waits in its staging folder.
    [[nodiscard]] bool hasStagedUpdate() const { return m_staged.has_value(); }
    /// Switches to the staged update, if any (the app is quitting). Failures only abort.
    void installOnQuit();
    /// Switches to the staged update, starts the new version and quits the app.
    void installNow();

private:
    struct Staged {
        UpdateItem item;
        StagingFolder folder;
    };
    struct PrepareJob {
        UpdateItem item;
        QByteArray publicKey;
        QString installedVersion;
        UserInstallation installation;
        std::shared_ptr<StagingFolder> downloadFolder; ///< holds the download; removed when done
        QString archivePath;                           ///< the download, in `downloadFolder`
    };
    struct Prepared {
        std::optional<StagingFolder> stagedFolder;
        QString problem;
    };

    void check(bool userInitiated);
    void feedArrived(bool userInitiated, const QByteArray& body);
    void download(const UpdateItem& item, bool userInitiated);
    void prepared(const UpdateItem& item, bool userInitiated, Prepared result);
    void abort(const QString& error, bool userInitiated);
    bool activateStaged(QString* problem);
    void scheduleDailyCheck();
    /// Background: verifies the download, unpacks it into a staging folder.
    [[nodiscard]] static Prepared prepare(const PrepareJob& job);

    Dependencies m_deps;
    UpdaterDelegate& m_delegate;
    UpdateUserDriver* m_driver = nullptr;
    std::optional<UserInstallation> m_installation;
    bool m_started = false;
    QString m_startError;
    bool m_busy = false;
    quint64 m_generation = 0;
    std::optional<Staged> m_staged;
    std::optional<UpdateItem> m_downloadingItem;
    /// The folder of the download in flight; the transfer's completion owns it.
    std::weak_ptr<StagingFolder> m_downloadFolder;
    ScheduledTask m_daily;
};

} // namespace hv
