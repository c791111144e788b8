/*
 * Names the Preferences keys under which AppModel stores each user setting, as QString constants.
 * Inline variables give one shared object per key across all translation units. Changing a value
 * makes reads and writes use a different key, so settings saved under the old string are no longer
 * found.
 */
#pragma once

#include <QString>

/// The keys under which AppModel keeps the user's settings in Preferences.
namespace hv::PreferenceKeys {

inline const QString deletionMode = QStringLiteral("deletionMode");
inline const QString appearance = QStringLiteral("appearance");
inline const QString showsCongratulations = QStringLiteral("showsCongratulations");
inline const QString usesBinarySizes = QStringLiteral("usesBinarySizes");
inline const QString volumesLayout = QStringLiteral("volumesLayout");
inline const QString updatesLive = QStringLiteral("updatesLive");
inline const QString remembersScans = QStringLiteral("remembersScans");
inline const QString recoveredBytes = QStringLiteral("recoveredBytes");
inline const QString recoveredSince = QStringLiteral("recoveredSince");
inline const QString favoriteFolders = QStringLiteral("favoriteFolders");
inline const QString fullDiskAccessGranted = QStringLiteral("fullDiskAccessGranted");

} // namespace hv::PreferenceKeys
