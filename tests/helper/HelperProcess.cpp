/*
 * Runs the built helper as a child process for tests and collects what it prints and what it
 * writes into a hand-off pipe. startHelper forks and execs it with fresh pipes for standard output
 * and error. finishHelper then polls those pipes, plus an optional pipe reader, until both output
 * pipes reach end of file or 60 s pass, and finally reaps the child for its status and peak
 * memory. HandOff makes a private temporary folder for the pipe and the paths file, and builds the
 * argument list that names them.
 */
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hv::test {

namespace {

/// Reads what is there; false at end of file (or error).
bool drain(int fd, std::string& into) {
    char buffer[65536];
    // The loop keeps reading until the descriptor is empty, because poll reports readiness only
    // once for whatever has piled up.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // True only on EAGAIN, meaning the descriptor is empty but still open; end of file (0) or
        // any other error gives false, so the caller stops polling it.
        return got < 0 && errno == EAGAIN;
    }
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

StartedHelper startHelper(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // The helper path is both argument 0 and the file execve runs.
    std::vector<std::string> argStrings{HV_HELPER_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PKEXEC_UID=", 11) != 0) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // Nothing of the test (the pipe's reading end above all) may reach the helper.
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Non-blocking, so drain ends at EAGAIN instead of stalling the poll loop.
    setNonBlocking(outPipe[0]);
    setNonBlocking(errPipe[0]);
    return {pid, UniqueFd(outPipe[0]), UniqueFd(errPipe[0])};
}

HelperRun finishHelper(StartedHelper helper, int pipeReader) {
    const pid_t pid = helper.pid;
    UniqueFd out = std::move(helper.out), err = std::move(helper.err);
    HelperRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {pipeReader, POLLIN, 0}};
    std::string* sinks[3] = {&run.out, &run.err, &run.archive};
    // Only the two output pipes keep the loop going; the archive reader is drained once more after
    // the child is reaped.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // Waits at most the time left; an EINTR simply goes round again and recomputes the
        // remainder.
        if (::poll(fds, 3, int(left.count())) < 0 && errno != EINTR) break;
        // A descriptor set to -1 is ignored by poll, so it is never read again.
        for (int i = 0; i < 3; ++i)
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                !drain(fds[i].fd, *sinks[i]))
                fds[i].fd = -1;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // On Linux, ru_maxrss is in KiB.
    run.peakRssKib = usage.ru_maxrss;
    // Bytes still sitting in the pipe after the output pipes closed are collected here.
    if (pipeReader >= 0) drain(pipeReader, run.archive);
    // A run ended by a signal keeps status at -1.
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

HelperRun runHelper(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    int pipeReader) {
    return finishHelper(startHelper(args, env), pipeReader);
}

bool waitFor(int fd, short events, int seconds) {
    pollfd p{fd, events, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Gives false on timeout or on a poll error other than EINTR; readiness for other events
        // keeps it waiting.
        if (left.count() <= 0) return false;
        const int n = ::poll(&p, 1, int(left.count()));
        if (n > 0 && (p.revents & events) != 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

HandOff::HandOff() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv-helper-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 and rewrites the XXXXXX in place.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
}

HandOff::~HandOff() {
    std::error_code ignored;
    // Owner rights are restored first so remove_all can enter and delete the folder even if a test
    // changed its mode. Errors are ignored so the destructor never throws.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_dir, ignored);
}

void HandOff::makeFifo() const {
    if (::mkfifo(fifo().c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

UniqueFd HandOff::openReader() const {
    // O_NONBLOCK lets the reading end of a FIFO open without waiting for a writer.
    return UniqueFd(::open(fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

void HandOff::writePaths(const std::string& text) const {
    std::ofstream(pathsFile(), std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> HandOff::args(const std::vector<std::string>& extra) const {
    // For example, args({"--fixed", "/nowhere=5"}) gives scan, <dir>/result.pipe, the uid,
    // <dir>/paths.txt, --fixed, /nowhere=5.
    std::vector<std::string> result{"scan", fifo(), ownUid(), pathsFile()};
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

std::string ownUid() {
    return std::to_string(::getuid());
}

void chownToNobody(const std::filesystem::path& path) {
    // lchown changes a symbolic link itself rather than its target.
    if (::lchown(path.c_str(), 65534, 65534) != 0) throw std::runtime_error("lchown failed");
}

} // namespace hv::test
