#pragma once

#include "volumes/VolumeInfo.h"
#include "volumes/VolumeKind.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <string>

/// The texts every window shows for engine values, in the user's language: size unit names, volume kinds
/// and descriptions, percentages, and the rule that keeps system folders out of the Waste bin. Texts come
/// from the translation tables (context "DisplayText"); the English text shows when there is none.
namespace hv::DisplayText {

/// The shown name of a size unit key ("byte", "bytes", "KB", "MB", "GB", "TB", "PB"); any other text is
/// returned unchanged. Any thread.
[[nodiscard]] std::string sizeUnitName(const std::string& key);

/// Installs sizeUnitName and the locale's decimal separator ("." when it has none) into ByteSize. Called
/// once at start-up.
void installSizeUnitNames(const QLocale& locale = QLocale());

/// The six labels of the size column: the unit names of KB, MB, GB, TB, PB, then "B".
[[nodiscard]] QStringList sizeUnitLabels();

/// The shown name of a volume kind ("USB disk", "zfs volume").
[[nodiscard]] QString volumeKindName(const VolumeKind& kind);

/// The one-line description of a volume: its kind, "read-only " before it for a read-only volume that is
/// not the root and not a disk image or optical disc, " · encrypted" after it for an encrypted one.
[[nodiscard]] QString volumeDescription(const VolumeInfo& volume);

/// A fraction (1.0 = 100 %) as a percentage: no decimals from 5 % up, one below, "<0.1%" below 0.05 %, the
/// zero form for 0 and less. A fraction that is not a finite number gives the zero form.
[[nodiscard]] QString percentText(double fraction, const QLocale& locale = QLocale());

/// A name (of a file, folder or volume, or a path) as it goes into a sentence, between the first-strong and
/// pop-directional isolates (isolatedName of the engine): a name in a right-to-left script neither turns the
/// sentence around nor takes the sentence's direction. Every text that inserts a name into a notice,
/// caption, tooltip, menu entry or dialog inserts it through this; a name shown on its own is not isolated.
[[nodiscard]] QString isolated(const QString& name);
/// A name as it goes into a window title: isolated as above where it holds right-to-left text, else as it
/// is (marks that nothing needs only get in the way where a title is shown or read out).
[[nodiscard]] QString isolatedIfMixed(const QString& name);

/// Whether the path may not be collected for deletion (ProtectedPaths::standard()).
[[nodiscard]] bool isProtectedPath(const std::string& path);

} // namespace hv::DisplayText
