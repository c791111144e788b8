/*
 * Turns the build's HV_UPDATE_PUBLIC_KEY, HV_UPDATE_FEED_URL and HV_APP_VERSION macros into Qt
 * values, and takes the download page from ShareSites.
 */
#include "services/UpdateBuildConfig.h"

#include "services/ShareSites.h"

namespace hv::UpdateBuildConfig {

QByteArray publicKey() {
    return QByteArrayLiteral(HV_UPDATE_PUBLIC_KEY);
}

QUrl defaultFeedUrl() {
    return QUrl(QStringLiteral(HV_UPDATE_FEED_URL));
}

QUrl downloadPageUrl() {
    return ShareSites::downloadPage();
}

QString appVersion() {
    return QStringLiteral(HV_APP_VERSION);
}

} // namespace hv::UpdateBuildConfig
