#pragma once

#include <optional>
#include <string>

namespace hv {

/// The folder-open panel: folders selectable, files not, one at a time. Main thread only; it may run a
/// nested event loop while the panel is up.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    /// The chosen folder's absolute path (bytes), or nothing when the user cancelled.
    [[nodiscard]] virtual std::optional<std::string> chooseFolder() = 0;
};

} // namespace hv
