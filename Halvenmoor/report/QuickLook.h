#pragma once

#include <optional>
#include <string>

namespace hv {

class PreviewPanel;

/// The one controller of the app's preview window: the space key on the report page and the item menu's
/// "Preview" toggle it. Pressing either again for the file it shows closes the window; another file switches
/// it; a closed window opens again, also for the file it showed last. Main thread only.
class QuickLook {
public:
    /// The app's instance; it has no panel until the views install one.
    [[nodiscard]] static QuickLook& shared();

    /// The window to drive, or none (toggle then does nothing). Not owned; the caller keeps it alive while
    /// it is set and unsets it before it goes.
    void setPanel(PreviewPanel* panel) { m_panel = panel; }
    [[nodiscard]] PreviewPanel* panel() const { return m_panel; }

    /// Closes the window when it is shown with exactly `path` (bytes); otherwise shows `path` in it.
    void toggle(const std::string& path);

    /// The file the window shows or showed last; kept after the window closes.
    [[nodiscard]] const std::optional<std::string>& item() const { return m_item; }

private:
    PreviewPanel* m_panel = nullptr;
    std::optional<std::string> m_item;
};

} // namespace hv
