#pragma once

#include "look/MenuEntry.h"
#include "sources/SourceCommands.h"

#include <memory>
#include <vector>

namespace hv {

class Source;

/// The decisions behind a source's buttons and menus, as pure functions of the source at the moment they
/// are asked (a menu is built afresh at every opening). Actions capture the source's id, not the source.
namespace SourceMenus {

/// The source's main button: "Cancel" while scanning, else "View" with results, else "Scan".
enum class MainAction { cancel, view, scan };
[[nodiscard]] MainAction mainAction(const Source& source);
/// Runs the main button's command.
void runMainAction(const Source& source, const SourceCommands& commands);

/// What a tile's click does: nothing while scanning, open the report with results, else scan.
enum class TapAction { none, openReport, scan };
[[nodiscard]] TapAction tileTap(const Source& source);
/// What a row's double-click does: open the report with results, else scan (the model ignores both while
/// the source scans).
[[nodiscard]] TapAction rowDoubleClick(const Source& source);
void run(TapAction action, const Source& source, const SourceCommands& commands);

/// Entries that name the source carry its name, which the menu cuts in its middle when long.
///
/// The split button's menu. With results: Rescan, the two administrator scans, clear, reveal, properties.
/// Without: the administrator scan, a folder's Close, reveal, properties. While an administrator scan runs
/// the entries that would start or drop results are disabled, so only one runs per source.
[[nodiscard]] std::vector<MenuEntry> menuItems(const Source& source, const SourceCommands& commands);
/// The context menu of a tile or row: by state (view/rescan/clear, cancel, or scan), then a folder's star
/// entry, reveal and properties. Clear and Rescan are disabled while an administrator scan runs.
[[nodiscard]] std::vector<MenuEntry> contextMenuItems(const Source& source, const SourceCommands& commands);

} // namespace SourceMenus

} // namespace hv
