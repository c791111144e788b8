#include "services/UpdateRequired.h"

#include "platform/Environment.h"
#include "services/RemoteSettings.h"

#include <charconv>

namespace hv::UpdateRequired {

QList<qint64> versionComponents(const QString& version) {
    QList<qint64> components;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        qsizetype length = 0;
        while (length < piece.size() && piece.at(length).isNumber())
            ++length;
        // Only ASCII digits read as a number; other numerals (and overflow) count as 0.
        const QByteArray digits = piece.left(length).toUtf8();
        qint64 value = 0;
        const auto [end, error] =
            std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
        if (error != std::errc() || end != digits.constData() + digits.size()) value = 0;
        components.append(value);
    }
    return components;
}

std::strong_ordering compareVersions(const QString& a, const QString& b) {
    const QList<qint64> left = versionComponents(a);
    const QList<qint64> right = versionComponents(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

bool isVersionOlder(const QString& a, const QString& b) {
    return compareVersions(a, b) < 0;
}

ScreenAction screenAction(bool ready, bool downloading) {
    if (ready) return ScreenAction::restartToUpdate;
    return downloading ? ScreenAction::downloading : ScreenAction::updateNow;
}

QString installedVersion(const QString& version) {
    return version.isEmpty() ? QStringLiteral("0") : version;
}

bool isUpdateRequired(const Environment& environment, const RemoteSettings& remote,
                      const QString& installed) {
    if (environment.isSet("HV_FORCE_UPDATE")) return true;
    const QString minimum = remote.stringValue(RemoteKey::minimumAppVersion).trimmed();
    if (minimum.isEmpty()) return false;
    return isVersionOlder(installedVersion(installed), minimum);
}

} // namespace hv::UpdateRequired
