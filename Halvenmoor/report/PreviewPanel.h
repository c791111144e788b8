#pragma once

#include <string>

namespace hv {

/// The window that previews one file for QuickLook. Main thread only.
class PreviewPanel {
public:
    virtual ~PreviewPanel() = default;
    /// Whether the window is on screen (false after its own close button closed it).
    [[nodiscard]] virtual bool isShown() const = 0;
    /// Shows the file (absolute path, bytes), replacing what was shown, and brings the window up.
    virtual void showFile(const std::string& path) = 0;
    /// Takes the window off screen.
    virtual void hidePanel() = 0;
};

} // namespace hv
