#include "services/UpdateBuildConfig.h"

namespace hv::UpdateBuildConfig {

QByteArray publicKey() {
    return QByteArrayLiteral(HV_UPDATE_PUBLIC_KEY);
}

QUrl defaultFeedUrl() {
    return QUrl(QStringLiteral(HV_UPDATE_FEED_URL));
}

QUrl downloadPageUrl() {
    static const QUrl page = [] {
        QUrl site(QStringLiteral(HV_WEBSITE_URL));
        QUrl url;
        url.setScheme(site.scheme());
        url.setHost(site.host());
        url.setPort(site.port());
        url.setPath(QStringLiteral("/download/"));
        return url;
    }();
    return page;
}

QString appVersion() {
    return QStringLiteral(HV_APP_VERSION);
}

} // namespace hv::UpdateBuildConfig
