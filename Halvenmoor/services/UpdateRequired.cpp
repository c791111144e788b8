#include "services/UpdateRequired.h"

#include "platform/Environment.h"
#include "services/RemoteSettings.h"
#include "services/VersionPrecedence.h"

#include <algorithm>

namespace hv::UpdateRequired {

QStringList versionComponents(const QString& version) {
    QStringList components;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        // Only ASCII digits read as a number; other numerals count as none.
        qsizetype length = 0;
        while (length < piece.size() && piece.at(length) >= QLatin1Char('0') &&
               piece.at(length) <= QLatin1Char('9'))
            ++length;
        qsizetype zeros = 0;
        while (zeros < length && piece.at(zeros) == QLatin1Char('0'))
            ++zeros;
        components.append(zeros == length ? QStringLiteral("0") : piece.mid(zeros, length - zeros));
    }
    return components;
}

std::strong_ordering compareVersions(const QString& a, const QString& b) {
    const QStringList left = versionComponents(a);
    const QStringList right = versionComponents(b);
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString& x = i < left.size() ? left[i] : zero;
        const QString& y = i < right.size() ? right[i] : zero;
        // Without leading zeros the longer number is the larger; of equal length the digits decide.
        if (x.size() != y.size()) return x.size() <=> y.size();
        if (const int order = QString::compare(x, y, Qt::CaseSensitive); order != 0) return order <=> 0;
    }
    return std::strong_ordering::equal;
}

bool isVersionOlder(const QString& a, const QString& b) {
    // The updater's order: with a rule of its own, a minimum could ask for an update the updater never
    // offers, or wave through a pre-release the updater would replace.
    return VersionPrecedence::isOlder(a, b);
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
