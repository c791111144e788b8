/*
 * Answers the share model's two questions from the process's shared app model, treating a missing
 * model as no scan and no card.
 */
#include "services/AppModelShareQueries.h"

#include "model/AppModel.h"
#include "model/Source.h"

namespace hv {

bool AppModelShareQueries::isScanning() const {
    const AppModel* model = AppModel::shared();
    if (!model) return false;
    // A source counts as busy while it scans or has admin activity; the first busy one answers
    // true.
    for (const auto& source : model->sources())
        if (source->state().is(Source::State::Case::scanning) || source->adminActivity()) return true;
    return false;
}

bool AppModelShareQueries::showsCongratulationsCard() const {
    const AppModel* model = AppModel::shared();
    return model && model->congratulations().has_value();
}

} // namespace hv
