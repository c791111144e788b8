#pragma once

#include "platform/AdminLauncher.h"

#include <string>
#include <vector>

namespace hv {

/// Starts the helper with posix_spawn: elevated as `pkexec --disable-internal-agent <helper> <arguments>`
/// (the desktop's polkit agent asks for the password; without one pkexec fails with 127), else the helper
/// alone.
///
/// A helper that runs as root cannot be signalled by the user, so the child is started from a thread of its
/// own that lives exactly as long as the child should: the helper asks for SIGKILL when its parent ends
/// (PR_SET_PDEATHSIG), and Linux counts the end of the starting thread as that. Stopping signals the child
/// (enough for pkexec at its prompt and for a dry run) and ends that thread (enough for a root helper).
class PkexecLauncher final : public AdminLauncher {
public:
    static constexpr const char* standardPkexec = "/usr/bin/pkexec";

    /// `pkexec` is the elevation tool's path (tests put a script of their own there).
    explicit PkexecLauncher(std::string pkexec = standardPkexec);

    /// The argument vector that run() starts, argument 0 included.
    [[nodiscard]] std::vector<std::string>
    commandLine(const std::string& helper, const std::vector<std::string>& arguments, bool elevated) const;

    Outcome run(const std::string& helper, const std::vector<std::string>& arguments, bool elevated,
                const StopSignal& stop) override;

private:
    std::string m_pkexec;
};

} // namespace hv
