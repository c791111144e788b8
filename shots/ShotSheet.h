#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// One contact sheet: a name (the files are NAME-dark@1x.png ...) and a builder of the widget to render. The
// builder runs once per appearance, after the appearance is set, with animations at speed 0.
struct ShotSheet {
    QString name;
    std::function<std::unique_ptr<QWidget>()> build;
};

// Every sheet, in the order they are written. A new page adds its line in ShotSheets.cpp.
[[nodiscard]] std::vector<ShotSheet> allShotSheets();

// The kit's sheet: palette, buttons in every state, split button and menu, cards, logo, bars, glyphs, digits.
[[nodiscard]] std::unique_ptr<QWidget> buildKitSheet();

// The app shell's sources page and its About and Settings windows.
[[nodiscard]] std::unique_ptr<QWidget> buildShellSheet();

// The sunburst chart of a generated tree: still, hovered with its label, mid-blossom and mid-zoom.
[[nodiscard]] std::unique_ptr<QWidget> buildChartSheet();

// The update-required screen in its three states and the restart button.
[[nodiscard]] std::unique_ptr<QWidget> buildUpdatesSheet();

// The share panel, as a suggestion and as a share the user asked for.
[[nodiscard]] std::unique_ptr<QWidget> buildShareSheet();

// The sources page as tiles (one, two, three sources) and as a list (seven sources).
[[nodiscard]] std::unique_ptr<QWidget> buildSourcesSheet();

// The Waste bin panel in each state of an emptying, and a drag chip.
[[nodiscard]] std::unique_ptr<QWidget> buildBinSheet();

// The report page: a folder report, a volume report with hidden space, hidden space explained, right to left.
[[nodiscard]] std::unique_ptr<QWidget> buildReportSheet();

// The report's legend (folder, whole volume, previewed file) and the hidden-space panel.
[[nodiscard]] std::unique_ptr<QWidget> buildLegendSheet();

// The report toolbar: history and Volumes buttons, the path bar in full and folded, the outdated-scan note.
[[nodiscard]] std::unique_ptr<QWidget> buildToolbarSheet();

// The report's item menu and the preview window with a picture, a text and another file.
[[nodiscard]] std::unique_ptr<QWidget> buildActionsSheet();
