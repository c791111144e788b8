#include "watch/FileWatcher.h"
#include "base/ErrnoText.h"
#include "base/Utf8.h"
#include "watch/WatchRead.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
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

// One write, so the line never interleaves with other output.
void writeDiagnostic(const std::string& line) {
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

/// Which folder an event changes: the watched folder itself or the root; nothing for events that change no
/// folder's listing.
struct EventTarget {
    bool root = false;
    bool recursive = false;
};

std::optional<EventTarget> eventTarget(uint32_t mask, bool isRootWatch) {
    if (mask & IN_Q_OVERFLOW) return EventTarget{true, true};
    if (mask & IN_IGNORED) return std::nullopt;
    if (mask & IN_UNMOUNT) return EventTarget{false, true};
    // A sub-folder's own deletion or move is reported by its parent's watch.
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (isRootWatch) return EventTarget{true, true};
        return std::nullopt;
    }
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE))
        return EventTarget{false, false};
    return std::nullopt;
}

} // namespace

FileWatcher::FileWatcher(std::string rootPath, std::chrono::milliseconds latency, Handler handler,
                         std::optional<size_t> watchBudget)
    : m_root(normalizedRoot(std::move(rootPath))), m_handler(std::move(handler)), m_budget(watchBudget),
      m_batch(latency), m_followed(m_root, m_inotify, m_budget, m_batch, m_stopping, m_watchCount, latency,
                                   [this] { deliverDue(); }) {
    m_inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify.valid()) m_inotifyError = errno;
    m_wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

FileWatcher::~FileWatcher() {
    stop();
}

void FileWatcher::start(std::optional<std::chrono::system_clock::time_point> changedSince) {
    if (m_state != State::created) return;
    m_state = State::running;
    if (!m_inotify.valid() || !m_wake.valid()) {
        m_budget.reach(Limit::instances, 0, m_root, false);
        // EMFILE from inotify_init is the user's instances used up, seldom this process's descriptors.
        const int error = m_inotifyError ? m_inotifyError : EMFILE;
        writeDiagnostic(
            "HV live: cannot watch " + Utf8::decodeLossy(m_root) + ": " + errnoText(error) +
            (error == EMFILE ? " (fs.inotify.max_user_instances may be used up by other programs)" : "") +
            "; changes on disk are not followed\n");
        return;
    }
    // Read before the first listing, so that no mount falls between.
    m_mounts.open();
    m_thread = std::thread([this, changedSince] { run(changedSince); });
}

void FileWatcher::wakeThread() {
    const uint64_t one = 1;
    const ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
    (void)ignored;
}

void FileWatcher::stop() {
    if (m_state != State::running) {
        m_state = State::stopped;
        return;
    }
    m_state = State::stopped;
    if (!m_thread.joinable()) return;
    m_stopping.store(true, std::memory_order_release);
    wakeThread();
    m_thread.join();
}

// ---- the mapping from events to changes ---------------------------------------------------------------

std::optional<FileWatcher::Change> FileWatcher::changeForEvent(uint32_t mask, const std::string* folder,
                                                               bool isRootWatch,
                                                               const std::string& rootPath) {
    if (mask & IN_Q_OVERFLOW) return Change{rootPath, true};
    if (!folder) return std::nullopt;
    const std::optional<EventTarget> target = eventTarget(mask, isRootWatch);
    if (!target) return std::nullopt;
    return Change{target->root ? rootPath : *folder, target->recursive};
}

// ---- the watcher thread ----------------------------------------------------------------------------------

namespace {

/// Reads in one go while more events are queued, so that a move's two halves are not split between reads.
constexpr int maxReadsPerWake = 16;

} // namespace

void FileWatcher::deliverDue() {
    if (m_batch.due(Clock::now())) deliver();
}

void FileWatcher::deliver() {
    std::vector<Change> changes = m_batch.take(m_followed.tree(), !m_followed.rootAtItsPath());
    if (!changes.empty()) m_handler(std::move(changes));
}

void FileWatcher::handleEvent(const inotify_event& event, WatchRead& state) {
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: everything is looked at again, and folders made meanwhile get their watches.
        m_followed.touch(WatchTree::root, true);
        state.rewalkRoot = true;
        m_followed.doubt();
        return;
    }
    WatchTree& tree = m_followed.tree();
    const std::optional<WatchTree::Id> folder = tree.byDescriptor(event.wd);
    if (!folder) return;
    if (event.mask & IN_IGNORED) {
        if (*folder == WatchTree::root) {
            tree.setRootDescriptor(-1);
            return;
        }
        if (const WatchTree::Id parent = tree.parent(*folder); parent != WatchTree::none)
            state.vacated.insert(m_followed.placeKey(parent, tree.name(*folder)));
        std::vector<WatchTree::Id> orphans;
        tree.erase(*folder, orphans);
        for (const WatchTree::Id orphan : orphans)
            state.detached.push_back({orphan, tree.generation(orphan)});
        return;
    }
    // What a folder out of the tree is waiting for: its own word that it moved, or that it is deleted (which
    // comes before its parent's).
    if (*folder != WatchTree::root &&
        ((event.mask & IN_DELETE_SELF) || ((event.mask & IN_MOVE_SELF) && !tree.inTree(*folder))))
        m_followed.saidLeft(*folder);
    if (event.mask & IN_DELETE_SELF) state.deleted.insert(m_followed.refKey(*folder));
    if (const auto target = eventTarget(event.mask, *folder == WatchTree::root))
        m_followed.touch(target->root ? WatchTree::root : *folder, target->recursive,
                         event.mask & (IN_MOVED_FROM | IN_MOVED_TO) ? event.cookie : 0);

    const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
    if (!(event.mask & IN_ISDIR) || name.empty()) return;
    if (event.mask & IN_CREATE) {
        m_followed.expect(*folder, name, false, state);
    } else if (event.mask & IN_DELETE) {
        if (const auto child = tree.child(*folder, name)) m_followed.takeOut(*child, state);
    } else if (event.mask & IN_MOVED_FROM) {
        const std::string key = m_followed.placeKey(*folder, name);
        std::optional<FollowedTree::Ref> moved;
        if (const auto arrival = state.arrivals.find(key); arrival != state.arrivals.end()) {
            // An exchange is told as two renames: the first brought a folder here and displaced the one that
            // stood here, and the second takes that one out to the first one's old place. Each folder keeps
            // its watch. A folder displaced for good was deleted, and said so before this event. Its own word
            // that it moved may come in between (the first rename's), when the events apply an exchange that
            // a listing already showed.
            const FollowedTree::Ref displaced = arrival->second.displaced;
            const bool exchange =
                arrival->second.cookie != event.cookie && tree.exists(displaced.id, displaced.generation) &&
                !tree.inTree(displaced.id) && !state.deleted.contains(FollowedTree::keyOf(displaced));
            state.arrivals.erase(arrival);
            if (exchange) {
                state.movedAway[event.cookie] = displaced;
                return;
            }
        }
        if (const auto child = tree.child(*folder, name)) {
            if (tree.descriptor(*child) >= 0) state.vacated.insert(key);
            tree.detach(*child);
            moved = FollowedTree::Ref{*child, tree.generation(*child)};
            state.detached.push_back(*moved);
        }
        state.movedAway[event.cookie] = moved;
    } else if (event.mask & IN_MOVED_TO) {
        const auto from = state.movedAway.find(event.cookie);
        std::optional<FollowedTree::Ref> moved;
        if (from != state.movedAway.end()) {
            moved = from->second;
            state.movedAway.erase(from);
        }
        const std::string key = m_followed.placeKey(*folder, name);
        state.arrivals.erase(key);
        // A folder cannot move into itself: finding it so means the links are out of date.
        if (moved && tree.exists(moved->id, moved->generation) && !tree.isWithin(*folder, moved->id)) {
            if (const auto displaced = m_followed.settle(moved->id, *folder, std::string(name), state))
                state.arrivals[key] = {event.cookie, {*displaced, tree.generation(*displaced)}};
            if (tree.descriptor(moved->id) >= 0) m_followed.movedByEvent(*moved);
        } else {
            // From outside the tree, or a folder that was not followed: which folder it is, and what it
            // holds, is found out once the read is applied.
            m_followed.expect(*folder, name, true, state);
        }
    }
}

void FileWatcher::mountsChanged() {
    const std::string& canonicalRoot = m_followed.canonicalRoot();
    const std::vector<std::pair<std::string, bool>> changed = m_mounts.changesBelow(canonicalRoot);
    if (changed.empty()) return;
    WatchTree& tree = m_followed.tree();
    WatchRead state;
    const size_t skip = canonicalRoot == "/" ? 1 : canonicalRoot.size() + 1;
    for (const auto& [point, came] : changed) {
        // The folder that holds the mount point, found in the tree by its path below the root.
        WatchTree::Id parent = WatchTree::root;
        const std::string_view relative = std::string_view(point).substr(skip);
        const size_t slash = relative.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
        bool found = true;
        if (slash != std::string_view::npos)
            for (size_t start = 0; start <= slash && found;) {
                const size_t end = relative.find('/', start);
                const auto child = tree.child(parent, relative.substr(start, end - start));
                found = child && tree.descriptor(*child) >= 0;
                if (found) parent = *child;
                start = end + 1;
            }
        if (!found || tree.descriptor(parent) < 0) continue;
        m_followed.touch(parent, false);
        const std::optional<WatchTree::Id> child = tree.child(parent, name);
        if (came) {
            // What it covers is no longer what the path shows: its watches go.
            if (child) {
                m_followed.saidLeft(*child);
                m_followed.takeOut(*child, state);
            }
        } else if (!child || tree.descriptor(*child) < 0) {
            // Uncovered: not followed until now, so watched and reported whole.
            m_followed.expect(parent, name, true, state);
        }
    }
    m_followed.finishRead(state, false);
}

void FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    WatchRead state;
    bool quiet = false;
    for (int reads = 0; reads < maxReadsPerWake && !m_stopping.load(std::memory_order_acquire); ++reads) {
        const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (n <= 0) {
            quiet = true;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            handleEvent(*event, state);
        }
        int queued = 0;
        if (ioctl(m_inotify.get(), FIONREAD, &queued) != 0 || queued <= 0) {
            quiet = true;
            break;
        }
    }
    m_followed.finishRead(state, quiet);
}

void FileWatcher::run(std::optional<std::chrono::system_clock::time_point> changedSince) {
    // stop() does not wait for the count.
    m_budget.settle(&m_stopping);
    m_followed.walkFirst(changedSince);
    // What the walk found is whole once it ends: it goes out then, with what the events queued meanwhile
    // say, rather than a latency later, and as the walk's own: no gathering for those either.
    readEvents();
    if (changedSince) m_batch.markCaughtUp();
    if (!m_batch.empty()) deliver();
    m_followed.publishCount();
    m_walked.store(true, std::memory_order_release);

    pollfd fds[3] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}, {m_mounts.fd(), POLLPRI, 0}};
    while (!m_stopping.load(std::memory_order_acquire)) {
        std::optional<Clock::time_point> wake;
        if (!m_batch.empty()) wake = m_batch.deadline();
        if (const auto topUp = m_followed.nextTopUp()) wake = wake ? std::min(*wake, *topUp) : *topUp;
        int timeout = -1;
        if (wake) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
            timeout = int(std::max<int64_t>(0, left.count()));
        }
        const int ready = poll(fds, m_mounts.fd() >= 0 ? 3 : 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (fds[1].revents) {
            // stop(): only m_stopping decides; the count is read so that poll waits again.
            uint64_t count = 0;
            const ssize_t ignored = ::read(m_wake.get(), &count, sizeof count);
            (void)ignored;
            continue;
        }
        if (ready > 0 && (fds[2].revents & (POLLPRI | POLLERR))) mountsChanged();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            readEvents();
        } else if (m_followed.topUpDue()) {
            WatchRead state;
            m_followed.finishRead(state, false);
        }
        deliverDue();
    }
}

} // namespace hv
