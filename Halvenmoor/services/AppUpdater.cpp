/*
 * Implements the app updater. The constructor registers the first instance as the shared one,
 * applies the HV_UPDATE_READY fake, then creates and starts the controller with this object as its
 * delegate. A start failure is recorded once per distinct reason, using a stored preference to
 * remember the last one. The delegate callbacks turn controller events into trace lines and into
 * the ready and downloading values of State, and the feed URL is read from preferences at each
 * request.
 */
#include "services/AppUpdater.h"

#include "platform/Environment.h"
#include "platform/ErrorRecorder.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "services/UpdateRequired.h"

namespace hv {

namespace {

// Cleared only by the instance it holds, in that instance's destructor.
AppUpdater* sharedInstance = nullptr;

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AppUpdater::AppUpdater(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_filter(m_deps.homePath, {}),
      m_state(new State(this)) {
    if (!sharedInstance) sharedInstance = this;
    // The fake gets an installNow that does nothing; it is set before the controller starts, so a
    // real ready update reported later replaces it.
    if (const std::optional<QByteArray> fake = m_deps.environment.value("HV_UPDATE_READY"))
        m_state->setReady({QString::fromUtf8(*fake), [] {}});
    m_controller = std::make_unique<Updater>(m_deps.updater, *this);
    QString error;
    // On failure the constructor returns with the controller still created, so controller() stays
    // usable, while no background check runs and the stored failure is kept.
    if (!m_controller->start(&error)) {
        hvLog("update", ("updater failed to start: " + m_filter.apply(error)).toStdString());
        recordStartFailure(error);
        return;
    }
    // A later failure is news again. Only a stored one is removed: removing writes the settings file.
    Preferences& preferences = m_deps.updater.preferences;
    if (const QString key = QString::fromLatin1(reportedStartFailureKey); preferences.value(key))
        preferences.remove(key);
    // The background check starts at once only when automatic checks are on.
    if (m_controller->automaticallyChecks()) m_controller->checkInBackground();
}

AppUpdater::~AppUpdater() {
    if (sharedInstance == this) sharedInstance = nullptr;
}

void AppUpdater::recordStartFailure(const QString& reason) {
    Preferences& preferences = m_deps.updater.preferences;
    const QString key = QString::fromLatin1(reportedStartFailureKey);
    // Kept filtered: the settings file need not hold more of the user's paths than a report does.
    const QString shown = m_filter.apply(reason);
    // The comparison uses the filtered text: the same refusal at every launch stores the same
    // string and is recorded only the first time, while a new reason is recorded and overwrites
    // it. The report itself gets the raw reason.
    if (preferences.stringValue(key) == shown) return;
    m_deps.errors.recordError(reason, QStringLiteral("updater-start"));
    preferences.setValue(key, shown);
}

AppUpdater* AppUpdater::shared() {
    return sharedInstance;
}

bool AppUpdater::isUpdateRequired() const {
    return UpdateRequired::isUpdateRequired(m_deps.environment, m_deps.remoteSettings,
                                            m_deps.updater.installedVersion);
}

QString AppUpdater::installedVersion() const {
    return UpdateRequired::installedVersion(m_deps.updater.installedVersion);
}

void AppUpdater::traceUpdate(const QString& message) const {
    if (!m_deps.environment.isSet("HV_TRACE")) return;
    // Feed addresses are not secrets, but what a query or a user name carries may be.
    hvLog("update", m_filter.apply(message).toStdString());
}

std::optional<QString> AppUpdater::feedUrlString() {
    // Read at every request, so a new address applies to the next check without a restart.
    return m_deps.updater.preferences.stringValue(QString::fromLatin1(feedUrlKey));
}

void AppUpdater::didLoadFeed(qsizetype itemCount) {
    traceUpdate(QStringLiteral("appcast loaded, %1 item(s)").arg(itemCount));
}

void AppUpdater::didFindValidUpdate(const UpdateItem& item) {
    // The display version comes first and the internal version in parentheses, for example "found
    // 1.0.2 (102), critical false, major false".
    traceUpdate(QStringLiteral("found %1 (%2), critical %3, major %4")
                    .arg(item.displayVersion, item.version, yesNo(item.critical), yesNo(item.major)));
}

void AppUpdater::didNotFindUpdate(const QString& reason) {
    traceUpdate(QStringLiteral("no update: ") + reason);
}

void AppUpdater::willDownloadUpdate(const UpdateItem& item) {
    // The version stays set until the download ends, fails or aborts; setDownloading emits only
    // when the value differs.
    m_state->setDownloading(item.displayVersion);
}

void AppUpdater::didFailToDownload(const UpdateItem&, const QString& error) {
    traceUpdate(QStringLiteral("download failed: ") + error);
    m_state->setDownloading(std::nullopt);
}

void AppUpdater::didDownloadUpdate(const UpdateItem& item) {
    traceUpdate(QStringLiteral("downloaded ") + item.displayVersion);
    m_state->setDownloading(std::nullopt);
}

bool AppUpdater::willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) {
    traceUpdate(item.displayVersion + QStringLiteral(" ready to install on quit"));
    // The ready update keeps installNow so a view can install at once instead of waiting for quit.
    m_state->setReady({item.displayVersion, std::move(installNow)});
    return true;
}

void AppUpdater::willInstallUpdate(const UpdateItem& item) {
    traceUpdate(QStringLiteral("installing ") + item.displayVersion);
}

void AppUpdater::didAbort(const QString& error) {
    traceUpdate(QStringLiteral("aborted: ") + error);
    // An abort clears the downloading version just as a failed download does.
    m_state->setDownloading(std::nullopt);
}

} // namespace hv
