#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace hv {

class AppModel;

/// What the sources page can do to one source, each taking the source's id. The page binds them to the app
/// model and the desktop's file manager (forModel); tests bind recorders.
struct SourceCommands {
    using Command = std::function<void(const std::string& sourceId)>;
    Command scan;
    Command openReport;
    Command cancelScan;
    Command rescan;
    /// Rescans the restricted folders of the scanned tree with administrator rights.
    Command rescanRestrictedAsAdmin;
    /// Scans the whole source with administrator rights.
    Command scanAsAdmin;
    Command forget;
    Command toggleFavorite;
    /// Shows the source's root selected in the file manager.
    Command reveal;
    /// Opens the file manager's properties window of the source's root.
    Command showInfo;
    /// The wall-clock time the subtitles' scan ages are measured against.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };

    /// The commands as the app model runs them; the model must outlive every call. The reveal and
    /// properties commands go to the model's file-manager actions (nothing when it has none).
    [[nodiscard]] static SourceCommands forModel(AppModel& model);
};

} // namespace hv
