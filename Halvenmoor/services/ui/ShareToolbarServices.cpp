/*
 * Gathers the toolbar share buttons' services from a model and the process's updater.
 */
#include "services/ui/ShareToolbarServices.h"

#include "model/AppModel.h"
#include "services/AppUpdater.h"
#include "services/ShareNudge.h"

namespace hv {

ShareToolbarServices ShareToolbarServices::forModel(AppModel& model) {
    const ModelServices& s = model.services();
    AppUpdater* updater = AppUpdater::shared();
    // The nudge is null when the model's share suggestions are not a ShareNudge; updates is null
    // while no shared updater exists.
    return {
        .nudge = dynamic_cast<ShareNudge*>(s.shareSuggestions.get()),
        .scheduler = *s.scheduler,
        .environment = *s.environment,
        .preferences = *s.preferences,
        .updates = updater ? &updater->state() : nullptr,
    };
}

} // namespace hv
