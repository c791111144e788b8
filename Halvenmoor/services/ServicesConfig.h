#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace hv {

/// Where error reports go and where remote values come from, read from "services.json" next to the installed
/// app. Without a valid file the services are not configured: nothing is sent, no crash handler is installed
/// and remote values stay at their defaults.
///
/// The file is a JSON object with "crashReportURL" and "remoteConfigURL" (https URLs, either may be absent)
/// and an optional "apiKey" text sent with every request. The key is a secret: it is never logged or shown.
struct ServicesConfig {
    static constexpr qsizetype maxFileBytes = 64 * 1024;

    QUrl crashReportUrl;  ///< empty: reports are kept but not sent
    QUrl remoteConfigUrl; ///< empty: remote values stay at their defaults
    QByteArray apiKey;

    /// The file for an app in `applicationDir`: "services.json" beside the binary (the build tree), else
    /// "../share/halvenmoor/services.json" (an installed app). Empty when neither exists.
    [[nodiscard]] static QString locate(const QString& applicationDir);
    /// Reads `path`. Nothing when the file is missing, too large, not a JSON object, names a URL that is not
    /// https, or names neither URL; `problem` (when given) then says why in words without secrets.
    [[nodiscard]] static std::optional<ServicesConfig> load(const QString& path, QString* problem = nullptr);
};

} // namespace hv
