#pragma once

#include <string>

namespace hv {

/// Opens the user's terminal in a folder. Fire and forget: failures are not reported. Main thread.
class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;
    /// Starts the terminal with `folder` (absolute path, bytes) as its working directory.
    virtual void openTerminal(const std::string& folder) = 0;
};

} // namespace hv
