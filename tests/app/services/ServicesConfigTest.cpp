#include "services/ServicesConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hv;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

} // namespace

TEST(ServicesConfig, ReadsAValidFile) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("services.json"), R"({
        "crashReportURL": "https://reports.example/v1/reports",
        "remoteConfigURL": "https://config.example/v1/config",
        "apiKey": "k-123"
    })");
    const std::optional<ServicesConfig> config = ServicesConfig::load(path);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->crashReportUrl, QUrl(QStringLiteral("https://reports.example/v1/reports")));
    EXPECT_EQ(config->remoteConfigUrl, QUrl(QStringLiteral("https://config.example/v1/config")));
    EXPECT_EQ(config->apiKey, "k-123");
}

TEST(ServicesConfig, RefusesFilesThatWouldSendAnythingUnsafely) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"not json", "crashReportURL=https://x"},
        {"not an object", R"(["https://x"])"},
        {"plain http", R"({"crashReportURL":"http://reports.example/"})"},
        {"no host", R"({"remoteConfigURL":"https:///config"})"},
        {"url of another type", R"({"remoteConfigURL":42})"},
        {"no service", R"({"apiKey":"k"})"},
        {"key with a line break", R"({"remoteConfigURL":"https://c.example/","apiKey":"k\r\nX-Other: 1"})"},
        {"too large", R"({"apiKey":")" + QByteArray(ServicesConfig::maxFileBytes, 'k') +
                          R"(","remoteConfigURL":"https://c.example/"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString problem;
        EXPECT_FALSE(
            ServicesConfig::load(writeFile(dir, QStringLiteral("s.json"), c.text), &problem).has_value());
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_FALSE(problem.contains(QStringLiteral("X-Other")));
    }
    EXPECT_FALSE(ServicesConfig::load(dir.filePath(QStringLiteral("missing.json"))).has_value());
}

TEST(ServicesConfig, IsFoundBesideTheBinaryOrInTheInstalledShareFolder) {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    EXPECT_TRUE(ServicesConfig::locate(bin).isEmpty());
    const QString installed = writeFile(dir, QStringLiteral("share/halvenmoor/services.json"), "{}");
    EXPECT_EQ(ServicesConfig::locate(bin), QDir::cleanPath(installed));
    const QString beside = writeFile(dir, QStringLiteral("bin/services.json"), "{}");
    EXPECT_EQ(ServicesConfig::locate(bin), beside);
}
