#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The appearance the user picks in Settings. The stored form is the raw value ("dark", "light", "system").
enum class AppAppearance { Dark, Light, System };

// Every case, always in this order (the Settings picker lists them so).
inline constexpr std::array<AppAppearance, 3> allAppAppearances{AppAppearance::Dark, AppAppearance::Light,
                                                                AppAppearance::System};

// The stored text of a case.
[[nodiscard]] QString rawValue(AppAppearance appearance);

// The case whose raw value equals `raw` exactly (case included); nothing for any other text. The caller picks
// the fallback (the app treats a missing or unknown value as dark).
[[nodiscard]] std::optional<AppAppearance> appAppearanceFromRaw(QStringView raw);
