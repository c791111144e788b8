#pragma once

#include "shell/QuitPrompter.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace hv {

/// The quit warning as a modal message box with "Quit Anyway" (the default) and "Cancel", titled "Quit
/// Halvenmoor", over the active window.
class MessageBoxQuitPrompter final : public QuitPrompter {
public:
    /// The least width of the message, in logical pixels: the box is wider by its icon and margins.
    static constexpr int messageWidth = 360;

    [[nodiscard]] bool quitAnyway(const QuitWarning& warning) override;
    void revise(const std::optional<QuitWarning>& warning) override;

private:
    QPointer<QMessageBox> m_box;
    QPointer<QPushButton> m_quit;
};

} // namespace hv
