#pragma once

#include "shell/QuitPrompter.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace hv {

/// The quit warning as a modal message box with "Quit Anyway" (the default) and "Cancel".
class MessageBoxQuitPrompter final : public QuitPrompter {
public:
    [[nodiscard]] bool quitAnyway(const QuitWarning& warning) override;
    void revise(const std::optional<QuitWarning>& warning) override;

private:
    QPointer<QMessageBox> m_box;
    QPointer<QPushButton> m_quit;
};

} // namespace hv
