#pragma once

#include <QString>
#include <optional>

namespace hv {

class AppModel;

/// The warning shown before quitting while work would be lost: a deletion under way, a scan (or deep scan)
/// running, or items waiting in a Waste bin — the first that holds, in that order.
struct QuitWarning {
    enum class Reason { deleting, scanning, collectedItems };
    Reason reason;
    QString title;
    QString message;

    /// The warning for the model's state now; nothing when quitting loses nothing. With remembered scans
    /// on, the Waste bin's items come back at the next launch, and the bin's message says so.
    [[nodiscard]] static std::optional<QuitWarning> forModel(const AppModel& model);
};

} // namespace hv
