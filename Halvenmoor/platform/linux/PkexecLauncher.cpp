#include "platform/linux/PkexecLauncher.h"

#include "base/UniqueFd.h"
#include "platform/StopSignal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv {

namespace {

constexpr size_t keptErrorBytes = 64 * 1024;

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

/// posix_spawn's file actions and attributes: standard input and output from and to the null device,
/// standard error into `errorFd`, every other descriptor closed, no blocked or ignored signals carried over.
class SpawnSettings {
public:
    explicit SpawnSettings(int errorFd) {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&m_actions, errorFd, STDERR_FILENO);
        // Nothing of the app's (the hand-off pipe, sockets, files) reaches the child, root least of all.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    [[nodiscard]] const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    [[nodiscard]] const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

/// The thread that starts the child and then waits to be released; the child's parent-death signal fires
/// when it ends. Released and joined on every way out.
class SpawnerThread {
public:
    struct Started {
        pid_t pid = -1;
        int error = 0;
    };

    SpawnerThread() : m_release(::eventfd(0, EFD_CLOEXEC)) {
        if (!m_release) throwErrno("eventfd");
    }
    ~SpawnerThread() {
        release();
        if (m_thread.joinable()) m_thread.join();
    }
    SpawnerThread(const SpawnerThread&) = delete;
    SpawnerThread& operator=(const SpawnerThread&) = delete;

    /// Starts `argv` from the new thread and returns once it has been started (or could not be).
    Started start(std::vector<std::string> argv, const SpawnSettings& settings) {
        std::promise<Started> started;
        std::future<Started> result = started.get_future();
        // The thread owns what it uses, so nothing it touches goes away while it finishes handing over.
        m_thread =
            std::thread([this, argv = std::move(argv), &settings, started = std::move(started)]() mutable {
                std::vector<char*> pointers;
                for (std::string& word : argv)
                    pointers.push_back(word.data());
                pointers.push_back(nullptr);
                Started s;
                s.error = posix_spawn(&s.pid, pointers[0], settings.actions(), settings.attributes(),
                                      pointers.data(), environ);
                const bool running = s.error == 0;
                started.set_value(s);
                if (!running) return;
                uint64_t value = 0;
                while (::read(m_release.get(), &value, sizeof value) < 0 && errno == EINTR) {
                }
            });
        return result.get();
    }

    /// Lets the thread end.
    void release() {
        if (m_released) return;
        m_released = true;
        const uint64_t one = 1;
        (void)!::write(m_release.get(), &one, sizeof one);
    }

private:
    UniqueFd m_release;
    std::thread m_thread;
    bool m_released = false;
};

/// Reaps the child on every way out; when nobody waited for it yet, it is ended first.
class ChildGuard {
public:
    ChildGuard(pid_t pid, SpawnerThread& spawner) : m_pid(pid), m_spawner(spawner) {}
    ~ChildGuard() {
        if (m_reaped) return;
        ::kill(m_pid, SIGKILL);
        m_spawner.release();
        (void)wait();
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    siginfo_t wait() {
        siginfo_t info{};
        while (::waitid(P_PID, id_t(m_pid), &info, WEXITED) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return info;
    }

private:
    pid_t m_pid;
    SpawnerThread& m_spawner;
    bool m_reaped = false;
};

/// Appends what can be read now to `text` (up to the kept length); false at end of file or on an error.
bool readError(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer,
                        std::min(size_t(got), keptErrorBytes - std::min(keptErrorBytes, text.size())));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

} // namespace

PkexecLauncher::PkexecLauncher(std::string pkexec) : m_pkexec(std::move(pkexec)) {}

std::vector<std::string> PkexecLauncher::commandLine(const std::string& helper,
                                                     const std::vector<std::string>& arguments,
                                                     bool elevated) const {
    std::vector<std::string> argv;
    if (elevated) {
        argv.push_back(m_pkexec);
        // The desktop's agent asks; pkexec's own text prompt would wait on a terminal the app does not have.
        argv.emplace_back("--disable-internal-agent");
    }
    argv.push_back(helper);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

AdminLauncher::Outcome PkexecLauncher::run(const std::string& helper,
                                           const std::vector<std::string>& arguments, bool elevated,
                                           const StopSignal& stop) {
    Outcome outcome;
    if (stop.isStopped()) {
        outcome.ending = Outcome::Ending::stopped;
        return outcome;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno("pipe2");
    UniqueFd errorRead(ends[0]);
    UniqueFd errorWrite(ends[1]);
    // Only our end: the child's standard error stays blocking.
    if (::fcntl(errorRead.get(), F_SETFL, ::fcntl(errorRead.get(), F_GETFL) | O_NONBLOCK) != 0)
        throwErrno("fcntl");

    const SpawnSettings settings(errorWrite.get());
    SpawnerThread spawner;
    const std::vector<std::string> argv = commandLine(helper, arguments, elevated);
    outcome.program = argv.front();
    const SpawnerThread::Started started = spawner.start(argv, settings);
    errorWrite.reset();
    if (started.error != 0) {
        outcome.ending = Outcome::Ending::notStarted;
        outcome.startError = started.error;
        return outcome;
    }
    ChildGuard child(started.pid, spawner);
    const UniqueFd pidfd(int(::syscall(SYS_pidfd_open, started.pid, 0)));
    if (!pidfd) throwErrno("pidfd_open");

    bool stopped = false;
    bool errorOpen = true;
    for (;;) {
        pollfd fds[3] = {{pidfd.get(), POLLIN, 0},
                         {errorOpen ? errorRead.get() : -1, POLLIN, 0},
                         {stopped ? -1 : stop.fd(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            throwErrno("poll");
        }
        if (fds[1].revents != 0) errorOpen = readError(errorRead.get(), outcome.standardError);
        if (fds[2].revents != 0) {
            stopped = true;
            // Reaches pkexec at its prompt and a helper of the user's; a root helper ends with this thread.
            ::kill(started.pid, SIGTERM);
            spawner.release();
        }
        if (fds[0].revents != 0) break;
    }
    if (errorOpen) (void)readError(errorRead.get(), outcome.standardError);
    const siginfo_t info = child.wait();
    if (stopped) {
        outcome.ending = Outcome::Ending::stopped;
    } else if (info.si_code == CLD_EXITED) {
        outcome.ending = Outcome::Ending::exited;
        outcome.status = info.si_status;
    } else {
        outcome.ending = Outcome::Ending::crashed;
        outcome.status = info.si_status;
    }
    return outcome;
}

} // namespace hv
