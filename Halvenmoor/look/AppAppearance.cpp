/*
 * Maps AppAppearance cases to their stored text and back. Parsing compares `raw` against each
 * case's rawValue in turn, so the two directions cannot disagree.
 */
#include "look/AppAppearance.h"

QString rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::Dark:
        return QStringLiteral("dark");
    case AppAppearance::Light:
        return QStringLiteral("light");
    case AppAppearance::System:
        return QStringLiteral("system");
    }
    // Reached only for a value outside the three cases; it returns dark's text.
    return QStringLiteral("dark");
}

std::optional<AppAppearance> appAppearanceFromRaw(QStringView raw) {
    for (AppAppearance appearance : allAppAppearances)
        if (raw == rawValue(appearance)) return appearance;
    return std::nullopt;
}
