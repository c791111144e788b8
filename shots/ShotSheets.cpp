#include "ShotSheet.h"

std::vector<ShotSheet> allShotSheets() {
    return {
        {QStringLiteral("kit"), buildKitSheet},
        {QStringLiteral("shell"), buildShellSheet},
        {QStringLiteral("sources"), buildSourcesSheet},
    };
}
