/*
 * Pairs each contact sheet's file-name prefix with the function that builds it; main.cpp walks
 * this vector in order and calls each builder once per appearance, so a sheet added here is
 * rendered with all others.
 */
#include "ShotSheet.h"

std::vector<ShotSheet> allShotSheets() {
    return {
        {QStringLiteral("kit"), buildKitSheet},
        {QStringLiteral("shell"), buildShellSheet},
        {QStringLiteral("chart"), buildChartSheet},
        {QStringLiteral("updates"), buildUpdatesSheet},
        {QStringLiteral("share"), buildShareSheet},
        {QStringLiteral("sources"), buildSourcesSheet},
        {QStringLiteral("bin"), buildBinSheet},
        {QStringLiteral("report"), buildReportSheet},
        {QStringLiteral("legend"), buildLegendSheet},
        {QStringLiteral("toolbar"), buildToolbarSheet},
        {QStringLiteral("actions"), buildActionsSheet},
    };
}
