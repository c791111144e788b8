/*
 * Keeps the app's one QuickLook and, on each toggle, either hides the panel for the shown path or
 * shows the new one.
 */
#include "report/QuickLook.h"

#include "report/PreviewPanel.h"

namespace hv {

QuickLook& QuickLook::shared() {
    static QuickLook instance;
    return instance;
}

void QuickLook::toggle(const std::string& path) {
    if (!m_panel) return;
    if (m_panel->isShown() && m_item == path) {
        m_panel->hidePanel();
        return;
    }
    m_item = path;
    m_panel->showFile(path);
}

} // namespace hv
