#pragma once

#include <string>
#include <vector>

namespace hv {

class StopSignal;

/// Runs the administrator scan helper, with administrator rights or (dry run) with the user's own, and waits
/// for it to end. The real one goes through pkexec (platform/linux/PkexecLauncher); tests hand in their own.
class AdminLauncher {
public:
    /// How the program ended. Only the exit status tells outcomes apart; the text is for people.
    struct Outcome {
        enum class Ending {
            exited,     ///< `status` is the exit status
            crashed,    ///< ended by signal `status`
            notStarted, ///< could not be started: `startError` is the errno value
            stopped,    ///< the stop signal fired; the program was ended (it may have finished anyway)
        };
        Ending ending = Ending::exited;
        /// The program started (argument 0): the elevation tool, or the helper itself.
        std::string program;
        int status = 0;
        int startError = 0;
        /// What the program wrote to standard error (its first 64 KiB).
        std::string standardError;
    };

    virtual ~AdminLauncher() = default;
    /// Runs `helper` with `arguments` (argument 0 excluded) as an argument list, never through a shell:
    /// through the elevation tool when `elevated`, else directly. Standard input and output are the null
    /// device. Blocks until the program has ended, or, once `stop` fires, ends it and returns `stopped`.
    /// Never throws for the program's own failures; throws std::system_error when the machinery itself
    /// (pipes, threads) fails. Any thread but the main thread.
    virtual Outcome run(const std::string& helper, const std::vector<std::string>& arguments, bool elevated,
                        const StopSignal& stop) = 0;
};

} // namespace hv
