#pragma once

// Fixtures that need the system's cooperation: a tmpfs mounted inside a test folder, and a child process
// that runs without privileges.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::test {

/// Mounts a small tmpfs (`size` as mount(8) reads it) on an existing folder and unmounts it (lazily, so a
/// failing test cannot leave it behind) when destroyed. mounted() is false where mounting is not permitted;
/// tests then skip.
class ScopedTmpfs {
public:
    explicit ScopedTmpfs(const std::filesystem::path& where, const std::string& size = "4m");
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    [[nodiscard]] bool mounted() const { return m_mounted; }
    /// Why mounting failed, for the skip message.
    [[nodiscard]] const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_where;
    bool m_mounted = false;
    std::string m_failure;
};

/// Mounts a file onto another, or a folder onto another, for one test, and detaches it again (lazily) when
/// destroyed. mounted() is false where mounting is not permitted; tests then skip.
class ScopedBindMount {
public:
    ScopedBindMount(const std::filesystem::path& source, const std::filesystem::path& target);
    ~ScopedBindMount();
    ScopedBindMount(const ScopedBindMount&) = delete;
    ScopedBindMount& operator=(const ScopedBindMount&) = delete;
    [[nodiscard]] bool mounted() const { return m_mounted; }
    /// Why mounting failed, for the skip message.
    [[nodiscard]] const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_target;
    bool m_mounted = false;
    std::string m_failure;
};

/// A file system of its own for one test: an image file made with `mkfs.<type>` and its arguments, mounted
/// through a loop device on `where` (an existing empty folder), unmounted lazily and its image removed when
/// destroyed. mounted() is false where that is not possible (not root, no such mkfs, no loop devices);
/// tests then skip.
class ScopedLoopImage {
public:
    ScopedLoopImage(const std::filesystem::path& image, const std::filesystem::path& where,
                    const std::string& type, const std::vector<std::string>& mkfsArguments,
                    uintmax_t bytes = 64u << 20);
    ~ScopedLoopImage();
    ScopedLoopImage(const ScopedLoopImage&) = delete;
    ScopedLoopImage& operator=(const ScopedLoopImage&) = delete;
    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_image;
    std::filesystem::path m_where;
    bool m_mounted = false;
    std::string m_failure;
};

/// Runs `body` in a forked child that, when the test runs as root, first drops to uid/gid 65534, so that
/// permission bits apply. Returns what the body returned (empty = passed), or a text saying how the child
/// failed. The child must not use gtest assertions; it reports through the returned text.
std::string runUnprivileged(const std::function<std::string()>& body);

/// Everything readable from `fd` until end of file (or an error); closes nothing.
std::string readAll(int fd);

/// Makes `path` and every folder above it up to (not including) the system temporary folder traversable and
/// readable by everyone, so an unprivileged child can reach fixtures below it.
void openUpForOthers(const std::filesystem::path& path);

inline ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& where, const std::string& size)
    : m_where(where) {
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("hvtest", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_mounted = true;
    else
        m_failure = std::string("cannot mount tmpfs: ") + std::strerror(errno);
}

/// Runs `program` (found on PATH or in the system folders) with `arguments`, its output discarded; empty when
/// it exited with 0, else why not.
inline std::string runQuietly(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t child = ::fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return program + " failed (status " + std::to_string(status) + ")";
}

inline ScopedLoopImage::ScopedLoopImage(const std::filesystem::path& image,
                                        const std::filesystem::path& where, const std::string& type,
                                        const std::vector<std::string>& mkfsArguments, uintmax_t bytes)
    : m_image(image), m_where(where) {
    if (::geteuid() != 0) {
        m_failure = "mounting an image needs root";
        return;
    }
    std::error_code error;
    { std::ofstream(image, std::ios::binary); }
    std::filesystem::resize_file(image, bytes, error);
    if (error) {
        m_failure = "cannot make the image: " + error.message();
        return;
    }
    std::vector<std::string> arguments = mkfsArguments;
    arguments.push_back(image.string());
    if (std::string failed = runQuietly("mkfs." + type, arguments); !failed.empty()) {
        m_failure = failed;
        return;
    }
    if (std::string failed = runQuietly("mount", {"-t", type, "-o", "loop", image.string(), where.string()});
        !failed.empty()) {
        m_failure = failed;
        return;
    }
    m_mounted = true;
}

inline ScopedLoopImage::~ScopedLoopImage() {
    if (m_mounted) (void)runQuietly("umount", {"-l", m_where.string()});
    std::error_code ignored;
    std::filesystem::remove(m_image, ignored);
}

inline ScopedTmpfs::~ScopedTmpfs() {
    if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
}

inline ScopedBindMount::ScopedBindMount(const std::filesystem::path& source,
                                        const std::filesystem::path& target)
    : m_target(target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)
        m_mounted = true;
    else
        m_failure = std::string("cannot bind-mount: ") + std::strerror(errno);
}

inline ScopedBindMount::~ScopedBindMount() {
    if (m_mounted) ::umount2(m_target.c_str(), MNT_DETACH);
}

inline std::string readAll(int fd) {
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        out.append(chunk, size_t(n));
    return out;
}

inline std::string runUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            result = "cannot drop privileges";
        else
            result = body();
        const char* p = result.data();
        for (size_t left = result.size(); left > 0;) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    const std::string out = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child did not exit cleanly; " + out;
    return out;
}

inline void openUpForOthers(const std::filesystem::path& path) {
    const auto top = std::filesystem::temp_directory_path();
    for (auto p = path; !p.empty() && p != top && p != p.root_path(); p = p.parent_path())
        std::filesystem::permissions(
            p,
            std::filesystem::perms::others_read | std::filesystem::perms::others_exec |
                std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
            std::filesystem::perm_options::add);
}

/// The inodes of the folders this process's inotify instances watch, as /proc/self/fdinfo shows them.
inline std::set<uint64_t> watchedInodes() {
    std::set<uint64_t> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (const size_t at = line.find(" ino:");
                line.rfind("inotify wd:", 0) == 0 && at != std::string::npos)
                inodes.insert(std::stoull(line.substr(at + 5), nullptr, 16));
    }
    return inodes;
}

} // namespace hv::test
