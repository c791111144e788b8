/*
 * Builds SourceCommands bound to an AppModel. Each command forwards the source id either to a
 * model member or to the model's file-manager actions, and checks through a QPointer at every call
 * that the model still exists. The model's clock replaces the default `now` only when the model's
 * services provide one.
 */
#include "sources/SourceCommands.h"

#include "model/AppModel.h"
#include "platform/Clock.h"
#include "platform/FileManagerActions.h"

#include <QPointer>

namespace hv {

namespace {

// Calls `op` on the model while it exists.
SourceCommands::Command bind(AppModel& model, void (AppModel::*op)(const std::string&)) {
    // The QPointer becomes null when the model is destroyed, so a command called later does
    // nothing instead of calling a destroyed object.
    QPointer<AppModel> guarded(&model);
    return [guarded, op](const std::string& id) {
        if (guarded) (guarded.data()->*op)(id);
    };
}

} // namespace

SourceCommands SourceCommands::forModel(AppModel& model) {
    SourceCommands c;
    c.scan = bind(model, &AppModel::scan);
    c.openReport = bind(model, &AppModel::openReport);
    c.cancelScan = bind(model, &AppModel::cancelScan);
    c.rescan = bind(model, &AppModel::rescan);
    c.forget = bind(model, &AppModel::forget);
    c.toggleFavorite = bind(model, &AppModel::toggleFavorite);
    c.rescanRestrictedAsAdmin = bind(model, &AppModel::rescanRestrictedAsAdmin);
    c.scanAsAdmin = bind(model, &AppModel::scanAsAdmin);
    QPointer<AppModel> guarded(&model);
    // reveal and showInfo look up the file manager at call time, so they are no-ops while the
    // model has none. Each passes a one-element list holding the id.
    c.reveal = [guarded](const std::string& id) {
        if (guarded && guarded->services().fileManager) guarded->services().fileManager->showItems({id});
    };
    c.showInfo = [guarded](const std::string& id) {
        if (guarded && guarded->services().fileManager)
            guarded->services().fileManager->showItemProperties({id});
    };
    // Without a clock, the struct's default, system_clock::now, stays in place.
    if (const std::shared_ptr<Clock> clock = model.services().clock)
        c.now = [clock] { return clock->wallNow(); };
    return c;
}

} // namespace hv
