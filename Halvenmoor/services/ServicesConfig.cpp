/*
 * Finds and reads the services configuration. locate tries the build-tree path before the
 * installed one. load reads at most one byte past the size limit, parses the JSON without
 * exceptions, then checks both service URLs and the optional API key; on any refusal it returns
 * nothing and fills the optional problem text. A missing URL key becomes an empty URL, but a
 * present key that is not a valid https URL refuses the whole file.
 */
#include "services/ServicesConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace hv {

namespace {

// An https URL with a host, or nothing; `present` says whether the key was there at all.
std::optional<QUrl> readUrl(const nlohmann::json& root, const char* key, bool& present) {
    const auto found = root.find(key);
    present = found != root.end();
    // Absent is not an error: the result is an empty URL, with `present` false so load can tell it
    // from a given URL.
    if (!present) return QUrl();
    if (!found->is_string()) return std::nullopt;
    const QUrl url(QString::fromStdString(found->get<std::string>()), QUrl::StrictMode);
    // An http URL, one without a host, or a text StrictMode cannot parse all refuse the file.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

} // namespace

QString ServicesConfig::locate(const QString& applicationDir) {
    const QDir dir(applicationDir);
    for (const QString& candidate : {dir.filePath(QStringLiteral("services.json")),
                                     dir.filePath(QStringLiteral("../share/halvenmoor/services.json"))}) {
        // cleanPath folds the "../" so the returned path names the share directory directly.
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    }
    return {};
}

std::optional<ServicesConfig> ServicesConfig::load(const QString& path, QString* problem) {
    auto refuse = [problem](const QString& why) -> std::optional<ServicesConfig> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("no configuration file"));
    // Reading one byte beyond the limit tells an oversized file apart from one exactly at the
    // limit without reading it whole.
    const QByteArray text = file.read(maxFileBytes + 1);
    if (text.size() > maxFileBytes) return refuse(QStringLiteral("the configuration file is too large"));
    const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return refuse(QStringLiteral("the configuration file is not a JSON object"));

    ServicesConfig config;
    bool hasCrashUrl = false;
    bool hasRemoteUrl = false;
    const std::optional<QUrl> crashUrl = readUrl(root, "crashReportURL", hasCrashUrl);
    const std::optional<QUrl> remoteUrl = readUrl(root, "remoteConfigURL", hasRemoteUrl);
    if (!crashUrl || !remoteUrl) return refuse(QStringLiteral("a service URL is not an https URL"));
    // One URL alone is enough; the other stays empty.
    if (!hasCrashUrl && !hasRemoteUrl) return refuse(QStringLiteral("the configuration names no service"));
    config.crashReportUrl = *crashUrl;
    config.remoteConfigUrl = *remoteUrl;
    if (const auto key = root.find("apiKey"); key != root.end()) {
        if (!key->is_string()) return refuse(QStringLiteral("the API key is not a text"));
        config.apiKey = QByteArray::fromStdString(key->get<std::string>());
        // It goes into a request header: a line break would start a header of its own.
        for (const char c : config.apiKey)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return refuse(QStringLiteral("the API key holds control characters"));
    }
    return config;
}

} // namespace hv
