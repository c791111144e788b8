#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace hv::AboutText {

/// "version <short> (<build>)"; "?" stands for a value that is missing or empty.
[[nodiscard]] QString versionLine(const QString& shortVersion, const QString& build);
/// The project version that CMake compiled in ("1.2.0"); empty when it was not.
[[nodiscard]] QString shortVersion();
/// The line of this build: the project version and build number that CMake compiled in.
[[nodiscard]] QString versionLine();
/// The caption under the recovered total: "recovered", or "recovered since <date>" with the day,
/// abbreviated month and year in the order and separators of `locale`.
[[nodiscard]] QString recoveredCaption(const std::optional<QDateTime>& since,
                                       const QLocale& locale = QLocale());

} // namespace hv::AboutText
