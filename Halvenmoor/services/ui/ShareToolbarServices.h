#pragma once

namespace hv {

class AppModel;
class AppUpdaterState;
class Environment;
class Preferences;
class Scheduler;
class ShareNudge;

/// What the toolbar share buttons need from the app, as references that must outlive the buttons.
struct ShareToolbarServices {
    /// The share rules whose suggestions and shakes the share button carries out; null: none.
    ShareNudge* nudge = nullptr;
    Scheduler& scheduler;
    const Environment& environment;
    /// Records a share.
    Preferences& preferences;
    /// The updater's state for the restart button; null: no restart button.
    AppUpdaterState* updates = nullptr;

    /// The model's own scheduler, environment, preferences and share rules (when they are ShareNudge), and
    /// the process's updater once it exists.
    [[nodiscard]] static ShareToolbarServices forModel(AppModel& model);
};

} // namespace hv
