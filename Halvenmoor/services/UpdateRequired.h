#pragma once

#include <QList>
#include <QString>
#include <compare>

namespace hv {

class Environment;
class RemoteSettings;

/// Whether this version is below the remote minimum, so the update screen must replace every page.
namespace UpdateRequired {

/// The text split at ".", empty pieces dropped; each piece's leading digits read as a signed 64-bit number,
/// 0 when there are none or they do not fit ("2.0b3" gives 2, 0; "beta2.1" gives 0, 1).
[[nodiscard]] QList<qint64> versionComponents(const QString& version);
/// How `a` orders against `b`, comparing components as numbers with missing ones as 0 ("1.0" and "1" are
/// equal).
[[nodiscard]] std::strong_ordering compareVersions(const QString& a, const QString& b);
/// Whether `a` is older than `b` (compareVersions).
[[nodiscard]] bool isVersionOlder(const QString& a, const QString& b);
/// What the update screen offers, first match: the restart once an update is ready (also while a newer one
/// downloads), the download's progress, else "Update Now".
enum class ScreenAction { restartToUpdate, downloading, updateNow };
[[nodiscard]] ScreenAction screenAction(bool ready, bool downloading);

/// `version`, or "0" when it is empty.
[[nodiscard]] QString installedVersion(const QString& version);
/// True when HV_FORCE_UPDATE is set (even empty); else when the remote "minimum_app_version", trimmed, is
/// not empty and `installed` is older than it. Main thread.
[[nodiscard]] bool isUpdateRequired(const Environment& environment, const RemoteSettings& remote,
                                    const QString& installed);

} // namespace UpdateRequired

} // namespace hv
