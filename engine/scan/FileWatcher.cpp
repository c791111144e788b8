#include "scan/FileWatcher.h"
#include "base/ErrnoText.h"

#include "base/SmallFile.h"

#include "base/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

const uint32_t FileWatcher::watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW | IN_EXCL_UNLINK;

namespace {

std::string normalizedRoot(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool isUnder(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// One write, so the line never interleaves with other output.
void writeDiagnostic(const std::string& line) {
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

} // namespace

FileWatcher::FileWatcher(std::string rootPath, std::chrono::milliseconds latency, Handler handler,
                         std::optional<size_t> watchBudget)
    : m_root(normalizedRoot(std::move(rootPath))), m_latency(latency), m_handler(std::move(handler)),
      m_requestedBudget(watchBudget) {
    m_inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify.valid()) m_inotifyError = errno;
    m_wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

FileWatcher::~FileWatcher() {
    stop();
}

void FileWatcher::start() {
    if (m_state != State::created) return;
    m_state = State::running;
    if (!m_inotify.valid() || !m_wake.valid()) {
        m_limit.store(Limit::system, std::memory_order_release);
        writeDiagnostic("HV live: cannot watch " + Utf8::decodeLossy(m_root) + ": " +
                        errnoText(m_inotifyError ? m_inotifyError : EMFILE) +
                        "; changes on disk are not followed\n");
        return;
    }
    m_thread = std::thread([this] { run(); });
}

void FileWatcher::stop() {
    if (m_state != State::running) {
        m_state = State::stopped;
        return;
    }
    m_state = State::stopped;
    if (!m_thread.joinable()) return;
    m_stopping.store(true, std::memory_order_release);
    const uint64_t one = 1;
    const ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
    (void)ignored;
    m_thread.join();
}

// ---- the mapping from events to changes ---------------------------------------------------------------

std::optional<FileWatcher::Change> FileWatcher::changeForEvent(uint32_t mask, const std::string* folder,
                                                               bool isRootWatch,
                                                               const std::string& rootPath) {
    if (mask & IN_Q_OVERFLOW) return Change{rootPath, true};
    if (!folder || (mask & IN_IGNORED)) return std::nullopt;
    if (mask & IN_UNMOUNT) return Change{*folder, true};
    // A sub-folder's own deletion or move is reported by its parent's watch.
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (isRootWatch) return Change{rootPath, true};
        return std::nullopt;
    }
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE))
        return Change{*folder, false};
    return std::nullopt;
}

// ---- the budget
// --------------------------------------------------------------------------------------------

size_t FileWatcher::defaultBudget(uint64_t maxUserWatches, uint64_t inUse) {
    return size_t((maxUserWatches > inUse ? maxUserWatches - inUse : 0) / 2);
}

std::optional<uint64_t> FileWatcher::readMaxUserWatches(const std::string& path) {
    return SmallFile::readNumber(path);
}

uint64_t FileWatcher::watchesInUse(const std::string& procRoot) {
    uint64_t total = 0;
    const uid_t me = geteuid();
    DIR* processes = opendir(procRoot.c_str());
    if (!processes) return 0;
    while (const dirent* p = readdir(processes)) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string base = procRoot + "/" + p->d_name;
        struct stat owner {};
        if (stat(base.c_str(), &owner) != 0 || owner.st_uid != me) continue;
        DIR* fds = opendir((base + "/fd").c_str());
        if (!fds) continue;
        while (const dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            char target[64];
            const ssize_t n = readlink((base + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0 || std::string_view(target, size_t(n)) != "anon_inode:inotify") continue;
            std::ifstream info(base + "/fdinfo/" + f->d_name);
            for (std::string line; std::getline(info, line);)
                if (line.rfind("inotify wd:", 0) == 0) ++total;
        }
        closedir(fds);
    }
    closedir(processes);
    return total;
}

void FileWatcher::reachLimit(Limit reason) {
    Limit expected = Limit::none;
    if (!m_limit.compare_exchange_strong(expected, reason, std::memory_order_acq_rel)) return;
    std::string line = "HV live: watching " + std::to_string(m_paths.size()) + " folders of " +
                       Utf8::decodeLossy(m_root) + "; ";
    line += reason == Limit::budget
                ? "the watch budget of " + std::to_string(m_budget.load()) + " is used up"
                : std::string("the system has no inotify watches left (fs.inotify.max_user_watches)");
    line += "; changes in other folders are not followed\n";
    writeDiagnostic(line);
}

// ---- the watcher thread ----------------------------------------------------------------------------------

bool FileWatcher::addWatch(const std::string& path) {
    if (m_limit.load(std::memory_order_acquire) != Limit::none) return false;
    if (m_paths.size() >= m_budget.load(std::memory_order_relaxed)) {
        reachLimit(Limit::budget);
        return false;
    }
    const int wd = inotify_add_watch(m_inotify.get(), path.c_str(), watchMask);
    if (wd < 0) {
        if (errno == ENOSPC) reachLimit(Limit::system);
        return false; // vanished, unreadable or no longer a folder: nothing to follow
    }
    // The kernel hands out the same descriptor again for a folder it already watches.
    if (!m_paths.insert_or_assign(wd, path).second) m_rewatched.insert(wd);
    if (path == m_root) m_rootWd = wd;
    publishCount();
    return true;
}

void FileWatcher::addTree(const std::string& top) {
    // Watch before listing, so that a sub-folder made in between is still reported.
    std::deque<std::string> queue{top};
    while (!queue.empty() && !m_stopping.load(std::memory_order_acquire)) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        if (!addWatch(folder)) {
            if (m_limit.load(std::memory_order_acquire) != Limit::none) return;
            continue;
        }
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* listing = fdopendir(fd);
        if (!listing) {
            close(fd);
            continue;
        }
        while (const dirent* e = readdir(listing)) {
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (fstatat(dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) continue;
            if (!S_ISDIR(st.st_mode) || st.st_dev != m_rootDevice) continue;
            queue.push_back(joined(folder, name));
        }
        closedir(listing);
    }
}

std::vector<int> FileWatcher::watchesUnder(const std::string& folder) const {
    std::vector<int> found;
    for (const auto& [wd, path] : m_paths)
        if (isUnder(path, folder)) found.push_back(wd);
    return found;
}

void FileWatcher::renameWatches(const std::vector<int>& watches, const std::string& from,
                                const std::string& to) {
    for (const int wd : watches) {
        const auto it = m_paths.find(wd);
        if (it != m_paths.end() && isUnder(it->second, from))
            it->second = to + it->second.substr(from.size());
    }
}

void FileWatcher::dropWatches(const std::vector<int>& watches) {
    for (const int wd : watches) {
        if (m_rewatched.contains(wd)) continue; // came back into the tree under another name meanwhile
        if (m_paths.erase(wd) != 0) inotify_rm_watch(m_inotify.get(), wd);
    }
    publishCount();
}

void FileWatcher::push(Change change) {
    // The kernel reports every write; one change per folder and batch is what consumers need.
    std::string key = change.path;
    key.push_back(change.recursive ? '\1' : '\0');
    if (!m_batchKeys.insert(std::move(key)).second) return;
    if (m_batch.empty()) {
        const Clock::time_point now = Clock::now();
        m_deadline = m_lastDelivery ? std::max(now, *m_lastDelivery + m_latency) : now;
    }
    m_batch.push_back(std::move(change));
}

void FileWatcher::deliver() {
    std::vector<Change> batch = std::move(m_batch);
    m_batch.clear();
    m_batchKeys.clear();
    m_lastDelivery = Clock::now();
    m_handler(std::move(batch));
}

void FileWatcher::readEvents() {
    // One read per wake-up keeps the stop descriptor and the deadline responsive under a flood of events.
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    // A folder moved away, by the move's cookie: its old path and the watches it took along. The watches are
    // kept by descriptor because by the time the move is matched, or found to leave the tree, the old path
    // may already name another folder (`mv a out; mkdir a`, `mv a out; mv b a`).
    struct MovedAway {
        std::string path;
        std::vector<int> watches;
    };
    std::unordered_map<uint32_t, MovedAway> movedAway;
    m_rewatched.clear();
    bool overflowed = false;
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
        const auto known = m_paths.find(event->wd);
        const std::string* folder = known == m_paths.end() ? nullptr : &known->second;
        if (auto change = changeForEvent(event->mask, folder, event->wd == m_rootWd, m_root))
            push(std::move(*change));
        if (event->mask & IN_Q_OVERFLOW) overflowed = true;
        if (event->mask & IN_IGNORED) {
            if (known != m_paths.end()) m_paths.erase(known);
            if (event->wd == m_rootWd) m_rootWd = -1;
            publishCount();
            continue;
        }
        if (!folder || !(event->mask & IN_ISDIR) || name.empty()) continue;
        const std::string child = joined(*folder, name);
        if (event->mask & IN_CREATE) {
            addTree(child);
        } else if (event->mask & IN_MOVED_FROM) {
            movedAway[event->cookie] = {child, watchesUnder(child)};
        } else if (event->mask & IN_MOVED_TO) {
            const auto from = movedAway.find(event->cookie);
            if (from != movedAway.end()) {
                renameWatches(from->second.watches, from->second.path, child);
                movedAway.erase(from);
            } else {
                addTree(child); // moved in from outside the tree
            }
        }
    }
    // Moved out of the tree: those watches would report paths that are no longer ours.
    for (const auto& [cookie, moved] : movedAway)
        dropWatches(moved.watches);
    // Folders made while events were lost have no watch yet; existing watches are found again, not doubled.
    if (overflowed && m_rootWd >= 0) addTree(m_root);
}

void FileWatcher::run() {
    struct stat rootStat {};
    if (lstat(m_root.c_str(), &rootStat) == 0) m_rootDevice = rootStat.st_dev;
    size_t budget = m_requestedBudget.value_or(0);
    if (!m_requestedBudget) {
        const std::optional<uint64_t> max = readMaxUserWatches();
        budget = max ? defaultBudget(*max, watchesInUse()) : 0;
    }
    m_budget.store(budget, std::memory_order_release);
    addTree(m_root);

    pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    while (!m_stopping.load(std::memory_order_acquire)) {
        int timeout = -1;
        if (!m_batch.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
            timeout = int(std::max<int64_t>(0, left.count()));
        }
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) readEvents();
        if (!m_batch.empty() && Clock::now() >= m_deadline) deliver();
    }
}

} // namespace hv
