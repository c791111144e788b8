#pragma once

#include "platform/TerminalLauncher.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv {

class Environment;

/// Opens the user's terminal: the program named by `$TERMINAL` when it is set and not empty, else
/// `x-terminal-emulator` (Debian's alternative); when the first cannot be started, the second is tried. The
/// program gets no arguments and the folder as its working directory; it is started detached, through an
/// argument list, never a shell, so `$TERMINAL` names one program (blanks are part of the name).
class DesktopTerminalLauncher final : public TerminalLauncher {
public:
    /// Starts `program` (searched in PATH) detached with `arguments` in `workingDirectory`; false when it
    /// could not be started.
    using Starter = std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                                       const std::string& workingDirectory)>;

    /// `starter` empty: startDetachedProcess.
    DesktopTerminalLauncher(std::shared_ptr<Environment> environment, Starter starter = {});

    void openTerminal(const std::string& folder) override;

private:
    std::shared_ptr<Environment> m_environment;
    Starter m_starter;
};

/// Starts `program` (PATH searched when it has no "/") with `arguments` in its own session, with
/// `workingDirectory` (bytes) as its working directory, and returns at once; the child is reaped in the
/// background. False when it could not be started (not found, not executable, no such folder).
bool startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory);

} // namespace hv
