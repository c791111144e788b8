#pragma once

#include "shell/QuitPrompter.h"

namespace hv {

/// The quit warning as a modal message box with "Quit Anyway" (the default) and "Cancel".
class MessageBoxQuitPrompter final : public QuitPrompter {
public:
    [[nodiscard]] bool quitAnyway(const QuitWarning& warning) override;
};

} // namespace hv
