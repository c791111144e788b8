#pragma once

#include <QString>
#include <optional>

namespace hv {

class AppModel;

/// The warning shown before quitting while work would be lost: a deletion under way, a scan (or deep scan)
/// running, or items waiting in a Waste bin — the first that holds, in that order.
struct QuitWarning {
    enum class Reason { deleting, scanning, collectedItems, saving };
    Reason reason;
    QString title;
    QString message;

    /// The warning for the model's state now; nothing when quitting loses nothing. The bin's message
    /// promises that the items come back only when every full bin will (AppModel::binsComeBackAtNextLaunch).
    [[nodiscard]] static std::optional<QuitWarning> forModel(const AppModel& model);
    /// The warning when a quit has waited its while for saves of what is shown and one still runs.
    [[nodiscard]] static QuitWarning saving();
};

} // namespace hv
