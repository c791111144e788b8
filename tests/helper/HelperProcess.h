#pragma once

#include "base/UniqueFd.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::test {

/// What one run of the built helper did.
struct HelperRun {
    int status = -1; ///< exit status, -1 when it died by a signal
    int signal = 0;  ///< the signal that ended it, else 0
    bool timedOut = false;
    std::string out;     ///< standard output
    std::string err;     ///< standard error
    std::string archive; ///< bytes read from the pipe (when a reader was given)
    long peakRssKib = 0; ///< the helper's peak resident memory
};

/// A started helper whose output has not been collected yet.
struct StartedHelper {
    pid_t pid = -1;
    UniqueFd out; ///< its standard output's reading end
    UniqueFd err; ///< its standard error's reading end
};

/// Starts the helper (fork/exec with an argument list, no shell) with `args` after argument 0, the test's
/// environment without PKEXEC_UID plus `env` ("NAME=value" entries), standard input from /dev/null and no
/// other descriptor of the test.
StartedHelper startHelper(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

/// Collects a started helper's output until it ends (killing it after 60 s); with `pipeReader`, everything it
/// writes into the pipe is read concurrently into `archive`.
HelperRun finishHelper(StartedHelper helper, int pipeReader = -1);

/// Whether `fd` reports any of `events` within `seconds`.
bool waitFor(int fd, short events, int seconds);

/// startHelper then finishHelper: runs the helper (fork/exec with an argument list, no shell) with `args`
/// after argument 0, the test's environment without PKEXEC_UID plus `env` ("NAME=value" entries), and
/// standard input from /dev/null. When `pipeReader` is a descriptor, everything the helper writes into the
/// pipe is read concurrently into `archive`. A run that takes more than 60 s is killed.
HelperRun runHelper(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    int pipeReader = -1);

/// A private folder (0700, removed afterwards) holding the hand-off files the app would make.
class HandOff {
public:
    HandOff();
    ~HandOff();
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    [[nodiscard]] const std::filesystem::path& dir() const { return m_dir; }
    [[nodiscard]] std::string fifo() const { return (m_dir / "result.pipe").string(); }
    [[nodiscard]] std::string pathsFile() const { return (m_dir / "paths.txt").string(); }

    /// Makes result.pipe (mode 0600).
    void makeFifo() const;
    /// Opens the pipe's reading end like the app does (non-blocking, close-on-exec).
    [[nodiscard]] UniqueFd openReader() const;
    /// Writes paths.txt with exactly these bytes.
    void writePaths(const std::string& text) const;
    /// "scan", the pipe, the caller's uid, the paths file, then `extra`.
    [[nodiscard]] std::vector<std::string> args(const std::vector<std::string>& extra = {}) const;

private:
    std::filesystem::path m_dir;
};

/// The uid the helper must be told: the test's own.
[[nodiscard]] std::string ownUid();
/// Gives a file to user 65534 (only as root).
void chownToNobody(const std::filesystem::path& path);

} // namespace hv::test
