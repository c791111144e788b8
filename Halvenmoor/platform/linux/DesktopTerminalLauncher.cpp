/*
 * Opens a terminal in a folder by trying `$TERMINAL` first, when it is set and not empty, and the
 * fixed fallback name when that is unset or fails to start. Starting goes through the injected
 * Starter, by default startDetachedProcess. That function spawns the program with posix_spawnp in
 * a new session, in the given working directory, and reaps the child on a detached thread.
 */
#include "platform/linux/DesktopTerminalLauncher.h"

#include "platform/Environment.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace hv {

namespace {

const char* const fallbackTerminal = "x-terminal-emulator";

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

DesktopTerminalLauncher::DesktopTerminalLauncher(std::shared_ptr<Environment> environment, Starter starter)
    : m_environment(std::move(environment)),
      m_starter(starter ? std::move(starter) : Starter(startDetachedProcess)) {}

void DesktopTerminalLauncher::openTerminal(const std::string& folder) {
    if (m_environment) {
        // An empty `$TERMINAL` counts as unset and never reaches the starter, which would refuse
        // an empty program name.
        if (const auto chosen = m_environment->value("TERMINAL"); chosen && !chosen->isEmpty()) {
            if (m_starter(chosen->toStdString(), {}, folder)) return;
        }
    }
    (void)m_starter(fallbackTerminal, {}, folder);
}

bool startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory) {
    if (program.empty()) return false;
    std::vector<char*> argv;
    // posix_spawnp wants non-const pointers but does not change the strings; they stay alive until
    // the spawn returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    // Its own session, so that the terminal outlives us and gets none of our terminal's signals.
    if (posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID) != 0) return false;
    // A folder that cannot be entered makes the spawn fail, so false is returned rather than a
    // terminal opening elsewhere.
    if (posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str()) != 0) return false;
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0)
        return false;
    // Reaped in the background so that no zombie stays behind; the terminal may run for hours.
    std::thread([pid] {
        int status = 0;
        // Retries only when a signal interrupts the wait; any other error ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace hv
