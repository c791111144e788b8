/*
 * Decides what a source's main button, clicks and menus do, from the source's state, results and
 * kind at the moment of the call. Every menu entry carries a closure made by call(), holding a
 * copy of the command and the source's id; an unset command does nothing. runMainAction
 * re-evaluates mainAction, so a click follows the source's current state rather than the label it
 * was built with.
 */
#include "sources/SourceMenus.h"

#include "model/DisplayText.h"
#include "model/Source.h"

#include <QCoreApplication>

namespace hv::SourceMenus {

namespace {

// Translations are looked up under the context "SourceMenus".
QString tr(const char* text) {
    return QCoreApplication::translate("SourceMenus", text);
}

// The closure copies both the command and the id, so it does not depend on the Source or the
// SourceCommands it came from. An empty command makes it a no-op.
std::function<void()> call(const SourceCommands::Command& command, const std::string& id) {
    return [command, id] {
        if (command) command(id);
    };
}

bool isScanning(const Source& source) {
    return source.state().is(Source::State::Case::scanning);
}

} // namespace

MainAction mainAction(const Source& source) {
    // Scanning takes precedence over results, so rescanning a source that has results shows
    // Cancel.
    if (isScanning(source)) return MainAction::cancel;
    return source.hasResults() ? MainAction::view : MainAction::scan;
}

// mainAction is evaluated again here, so the command matches the source's state at the time of the
// click.
void runMainAction(const Source& source, const SourceCommands& commands) {
    switch (mainAction(source)) {
    case MainAction::cancel:
        return call(commands.cancelScan, source.id())();
    case MainAction::view:
        return call(commands.openReport, source.id())();
    case MainAction::scan:
        return call(commands.scan, source.id())();
    }
}

TapAction tileTap(const Source& source) {
    // This differs from rowDoubleClick only while scanning, when a tile click does nothing.
    if (isScanning(source)) return TapAction::none;
    return rowDoubleClick(source);
}

TapAction rowDoubleClick(const Source& source) {
    return source.hasResults() ? TapAction::openReport : TapAction::scan;
}

// TapAction::none matches neither test and runs nothing.
void run(TapAction action, const Source& source, const SourceCommands& commands) {
    if (action == TapAction::openReport) call(commands.openReport, source.id())();
    if (action == TapAction::scan) call(commands.scan, source.id())();
}

std::vector<MenuEntry> menuItems(const Source& source, const SourceCommands& c) {
    const std::string& id = source.id();
    // While an administrator scan of this source runs, every entry that starts a scan or drops
    // results is disabled. Reveal and item info stay enabled.
    const bool adminIdle = !source.adminActivity();
    const bool folder = source.kind().isFolder();
    // The isolated name goes into the translated text. Entries that name the source also receive
    // the plain name as their last argument.
    const QString inText = DisplayText::isolated(source.name());
    std::vector<MenuEntry> items;
    if (source.hasResults()) {
        items.push_back(MenuEntry::item(tr("Rescan"), adminIdle, call(c.rescan, id)));
        // The restricted-only rescan also needs at least one restricted folder in the last scan;
        // with a count of zero it stays disabled.
        items.push_back(MenuEntry::item(tr("Deep Scan (Admin)"), source.restrictedCount() > 0 && adminIdle,
                                        call(c.rescanRestrictedAsAdmin, id)));
        items.push_back(MenuEntry::item(tr("Full Deep Scan (Admin)"), adminIdle, call(c.scanAsAdmin, id)));
        items.push_back(MenuEntry::separator());
        // Folder sources get their name in the clear entry. Other kinds get the generic text and
        // an empty name.
        items.push_back(
            MenuEntry::item(folder ? tr("Clear Scan Results for “%1”").arg(inText) : tr("Clear Scan Results"),
                            adminIdle, call(c.forget, id), folder ? source.name() : QString()));
    } else {
        // Without results, only the full administrator scan is offered. Folders also get Close,
        // which runs forget.
        items.push_back(MenuEntry::item(tr("Deep Scan (Admin)"), adminIdle, call(c.scanAsAdmin, id)));
        if (folder) {
            items.push_back(MenuEntry::separator());
            items.push_back(
                MenuEntry::item(tr("Close “%1”").arg(inText), adminIdle, call(c.forget, id), source.name()));
        }
    }
    items.push_back(MenuEntry::separator());
    items.push_back(MenuEntry::item(tr("Show in File Manager"), true, call(c.reveal, id)));
    items.push_back(MenuEntry::item(tr("Open Item Info"), true, call(c.showInfo, id)));
    return items;
}

std::vector<MenuEntry> contextMenuItems(const Source& source, const SourceCommands& c) {
    const std::string& id = source.id();
    const QString& name = source.name();
    const QString inText = DisplayText::isolated(name);
    const bool adminIdle = !source.adminActivity();
    std::vector<MenuEntry> items;
    // One block per state: scanned offers View, Rescan and Clear, scanning offers Cancel, and idle
    // and failed both offer Scan. Only Rescan and Clear depend on adminIdle.
    switch (source.state().kind()) {
    case Source::State::Case::scanned:
        items.push_back(MenuEntry::item(tr("View “%1”").arg(inText), true, call(c.openReport, id), name));
        items.push_back(MenuEntry::item(tr("Rescan “%1”").arg(inText), adminIdle, call(c.rescan, id), name));
        items.push_back(MenuEntry::item(tr("Clear Scan Results"), adminIdle, call(c.forget, id)));
        break;
    case Source::State::Case::scanning:
        items.push_back(MenuEntry::item(tr("Cancel Scanning"), true, call(c.cancelScan, id)));
        break;
    case Source::State::Case::idle:
    case Source::State::Case::failed:
        items.push_back(MenuEntry::item(tr("Scan “%1”").arg(inText), true, call(c.scan, id), name));
        break;
    }
    items.push_back(MenuEntry::separator());
    // Only folders get the star entry. Its text follows the current favourite flag: Unstar when
    // starred, Star otherwise.
    if (source.kind().isFolder())
        items.push_back(
            MenuEntry::item(source.isFavorite() ? tr("Unstar “%1”").arg(inText) : tr("Star “%1”").arg(inText),
                            true, call(c.toggleFavorite, id), name));
    items.push_back(
        MenuEntry::item(tr("Show “%1” in File Manager").arg(inText), true, call(c.reveal, id), name));
    items.push_back(MenuEntry::item(tr("Open Item Info"), true, call(c.showInfo, id)));
    return items;
}

} // namespace hv::SourceMenus
