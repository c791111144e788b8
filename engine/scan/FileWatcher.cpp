#include "scan/FileWatcher.h"
#include "base/ErrnoText.h"
#include "base/SmallFile.h"
#include "base/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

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
    : m_root(normalizedRoot(std::move(rootPath))), m_latency(latency), m_handler(std::move(handler)),
      m_requestedBudget(watchBudget), m_tree(m_root) {
    m_inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify.valid()) m_inotifyError = errno;
    m_wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

FileWatcher::~FileWatcher() {
    stop();
}

void FileWatcher::holdForScan() {
    if (m_state != State::created || !m_inotify.valid() || !m_wake.valid()) return;
    m_state = State::holding;
    if (m_requestedBudget) {
        m_provisionalBudget = *m_requestedBudget;
    } else if (const std::optional<uint64_t> max = readMaxUserWatches()) {
        m_provisionalBudget = defaultBudget(*max, 0);
    }
    m_heldForScan.store(true, std::memory_order_release);
    openMountTable();
    m_thread = std::thread([this] { run(); });
}

void FileWatcher::start() {
    if (m_state == State::holding) {
        m_state = State::running;
        m_go.store(true, std::memory_order_release);
        wakeThread();
        return;
    }
    if (m_state != State::created) return;
    m_state = State::running;
    if (!m_inotify.valid() || !m_wake.valid()) {
        m_limit.store(Limit::system, std::memory_order_release);
        writeDiagnostic("HV live: cannot watch " + Utf8::decodeLossy(m_root) + ": " +
                        errnoText(m_inotifyError ? m_inotifyError : EMFILE) +
                        "; changes on disk are not followed\n");
        return;
    }
    openMountTable();
    m_thread = std::thread([this] { run(); });
}

void FileWatcher::openMountTable() {
    // A mount or an unmount below the root makes no inotify event; the mount table signals each change after
    // it was opened. Opened before the first listing (the scan's or the thread's own), so none falls between.
    m_mountTable.reset(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    m_mounts = mountPoints();
}

void FileWatcher::wakeThread() {
    const uint64_t one = 1;
    const ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
    (void)ignored;
}

void FileWatcher::drainWake() {
    uint64_t count = 0;
    const ssize_t ignored = ::read(m_wake.get(), &count, sizeof count);
    (void)ignored;
}

void FileWatcher::stop() {
    if (m_state != State::running && m_state != State::holding) {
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

// ---- the budget
// --------------------------------------------------------------------------------------------

size_t FileWatcher::defaultBudget(uint64_t maxUserWatches, uint64_t inUse) {
    return size_t((maxUserWatches > inUse ? maxUserWatches - inUse : 0) / 2);
}

std::optional<uint64_t> FileWatcher::readMaxUserWatches(const std::string& path) {
    return SmallFile::readNumber(path);
}

uint64_t FileWatcher::watchesInUse(const std::string& procRoot, const std::atomic<bool>* stop) {
    uint64_t total = 0;
    const uid_t me = geteuid();
    const auto stopped = [&] { return stop && stop->load(std::memory_order_acquire); };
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
            if (stopped()) break;
            if (f->d_name[0] == '.') continue;
            char target[64];
            const ssize_t n = readlink((base + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0 || std::string_view(target, size_t(n)) != "anon_inode:inotify") continue;
            std::ifstream info(base + "/fdinfo/" + f->d_name);
            for (std::string line; std::getline(info, line);)
                if (line.rfind("inotify wd:", 0) == 0) ++total;
        }
        closedir(fds);
        if (stopped()) break;
    }
    closedir(processes);
    return total;
}

void FileWatcher::reachLimit(Limit reason) {
    // Only the watcher's thread changes the limit. The system's is for good; the budget's comes and goes.
    const Limit before = m_limit.load(std::memory_order_acquire);
    if (before == Limit::system || before == reason) return;
    m_limit.store(reason, std::memory_order_release);
    // Said once: with room coming back and running out again, the line would repeat with every change.
    if (reason == Limit::budget && std::exchange(m_limitSaid, true)) return;
    std::string line = "HV live: watching " + std::to_string(m_tree.descriptorCount()) + " folders of " +
                       Utf8::decodeLossy(m_root) + "; ";
    line += reason == Limit::budget
                ? "the watch budget of " + std::to_string(m_budget.load()) + " is used up"
                : std::string("the system has no inotify watches left (fs.inotify.max_user_watches)");
    line += "; changes in other folders are not followed\n";
    writeDiagnostic(line);
}

// ---- the watcher thread ----------------------------------------------------------------------------------

/// What one read of events leaves to be settled once all of its events are applied.
struct FileWatcher::ReadState {
    /// Folders moved away, by the move's cookie; none when the folder moved was not followed.
    std::unordered_map<uint32_t, std::optional<Ref>> movedAway;
    /// Folders taken out of the tree; those still out when the read is settled are forgotten.
    std::vector<Ref> detached;
    /// Places (placeKey) that a followed folder left during this read.
    std::unordered_set<std::string> vacated;
    bool rewalkRoot = false;
    /// A walk from the root was made after the reading stopped: what it did not find is not below the root.
    bool walkedFromRoot = false;
};

namespace {

/// Reads in one go while more events are queued, so that a move's two halves are not split between reads.
constexpr int maxReadsPerWake = 16;
/// Folders a walk keeps open between finding and listing them; the others are opened again by their path.
constexpr size_t maxOpenInWalk = 64;
/// Rounds of checking moved folders against the disk before everything is looked at again.
constexpr int maxCheckRounds = 8;
/// How often a root that is away from its path is looked for again, at least.
constexpr std::chrono::milliseconds awayRecheck{100};

/// Watches through the descriptor: the magic link leads to the very folder opened, wherever it is now, so
/// it must be followed.
constexpr uint32_t descriptorMask = FileWatcher::watchMask & ~uint32_t(IN_DONT_FOLLOW);

constexpr int openFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool FileWatcher::room() const {
    return m_limit.load(std::memory_order_acquire) != Limit::system &&
           m_tree.descriptorCount() < m_budget.load(std::memory_order_relaxed);
}

int FileWatcher::identify(int fd, bool mayFindKnown, bool& refused) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (room()) {
        const int wd = inotify_add_watch(m_inotify.get(), path.c_str(), descriptorMask);
        if (wd < 0 && errno == ENOSPC) {
            reachLimit(Limit::system);
            refused = true;
        }
        return wd; // below 0: gone meanwhile or unreadable
    }
    if (m_limit.load(std::memory_order_acquire) == Limit::none) reachLimit(Limit::budget);
    if (mayFindKnown) {
        // Watching a folder again gives back its descriptor and costs nothing, which tells a folder already
        // followed; a watch that turns out new is over the budget and taken back.
        const int wd = inotify_add_watch(m_inotify.get(), path.c_str(), descriptorMask);
        if (wd < 0) return -1;
        if (m_tree.byDescriptor(wd)) return wd;
        inotify_rm_watch(m_inotify.get(), wd);
    }
    refused = true;
    return -1;
}

std::optional<uint64_t> FileWatcher::ownFolder(int dirFd, const char* name) const {
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (statx(dirFd, name, flags, STATX_TYPE | STATX_INO, &sx) != 0 || !S_ISDIR(sx.stx_mode) ||
        makedev(sx.stx_dev_major, sx.stx_dev_minor) != m_rootDevice)
        return std::nullopt;
    // A folder of this file system bound elsewhere below the root has its device: the attribute tells it.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return std::nullopt;
    return sx.stx_ino;
}

UniqueFd FileWatcher::reopen(WatchTree::Id folder) const {
    if (!m_rootFd.valid()) return {};
    const std::optional<std::string> relative = m_tree.relativePath(folder);
    if (!relative) return {};
    UniqueFd fd(openat(m_rootFd.get(), relative->empty() ? "." : relative->c_str(), openFlags));
    if (!fd.valid()) return {};
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || st.st_dev != m_rootDevice || st.st_ino != m_tree.inode(folder)) {
        errno = ESTALE;
        return {};
    }
    return fd;
}

bool FileWatcher::rootAtItsPath() const {
    struct stat st {};
    return lstat(m_root.c_str(), &st) == 0 && st.st_dev == m_rootDevice && st.st_ino == m_rootInode;
}

uint64_t FileWatcher::refKey(WatchTree::Id folder) const {
    return keyOf({folder, m_tree.generation(folder)});
}

void FileWatcher::owe(WatchTree::Id folder) {
    if (m_owedKeys.insert(refKey(folder)).second) m_owed.push_back({folder, m_tree.generation(folder)});
}

void FileWatcher::expect(WatchTree::Id parent, std::string_view name, bool unfollowed, ReadState& state) {
    const WatchTree::Id placeholder = m_tree.makePlaceholder(unfollowed);
    settle(placeholder, parent, std::string(name), state);
    m_unknown.push_back({placeholder, m_tree.generation(placeholder)});
}

std::string FileWatcher::placeKey(WatchTree::Id parent, std::string_view name) const {
    std::string key(sizeof parent + sizeof(uint32_t), '\0');
    const uint32_t generation = m_tree.generation(parent);
    std::memcpy(key.data(), &parent, sizeof parent);
    std::memcpy(key.data() + sizeof parent, &generation, sizeof generation);
    key.append(name);
    return key;
}

void FileWatcher::settle(WatchTree::Id folder, WatchTree::Id parent, std::string name, ReadState& state) {
    std::string key = placeKey(parent, name);
    m_left.erase(refKey(folder)); // its word that it left was of an earlier place
    if (const auto displaced = m_tree.attach(folder, parent, std::move(name))) {
        if (m_tree.descriptor(*displaced) >= 0) state.vacated.insert(key);
        takeOut(*displaced, state);
    }
    // A consumer knows the folder that stood here before under this path, not this one.
    if (m_tree.descriptor(folder) >= 0 && state.vacated.contains(key)) touch(folder, true);
}

void FileWatcher::takeOut(WatchTree::Id folder, ReadState& state) {
    if (const WatchTree::Id parent = m_tree.parent(folder);
        parent != WatchTree::none && m_tree.descriptor(folder) >= 0)
        state.vacated.insert(placeKey(parent, m_tree.name(folder)));
    m_tree.detach(folder);
    if (m_tree.descriptor(folder) < 0) {
        std::vector<WatchTree::Id> noChildren; // a placeholder never has any
        m_tree.erase(folder, noChildren);
        return;
    }
    state.detached.push_back({folder, m_tree.generation(folder)});
}

std::optional<FileWatcher::Placement> FileWatcher::place(WatchTree::Id parent, const std::string& name,
                                                         int fd, uint64_t inode, bool mayFindKnown,
                                                         ReadState& state) {
    const std::optional<WatchTree::Id> current = m_tree.child(parent, name);
    const bool unfollowed = current && m_tree.unfollowed(*current);
    bool refused = false;
    const int wd = identify(fd, mayFindKnown, refused);
    if (refused) owe(parent);
    const std::optional<WatchTree::Id> known = wd >= 0 ? m_tree.byDescriptor(wd) : std::nullopt;
    if (known && known == current) return Placement{*current, false};
    if (current) takeOut(*current, state);
    if (wd < 0) return std::nullopt;
    WatchTree::Id folder;
    // Listed by the scan without a watch (none could be added then): what changed in it since is not known.
    bool unwatchedSinceListing = false;
    if (!known) {
        folder = m_tree.make(wd, inode);
        unwatchedSinceListing = listedWithoutWatch(wd);
    } else {
        folder = *known;
        // Placed inside itself: the links around it are out of date; a fresh walk from the root sets them.
        if (m_tree.isWithin(parent, folder)) {
            state.rewalkRoot = true;
            return std::nullopt;
        }
        // Still linked at another place, which therefore names some other folder now: look that one up too.
        if (m_tree.inTree(folder)) {
            // Unless it shows at both places (a bind mount): it stays followed where it is.
            if (reopen(folder).valid()) return std::nullopt;
            const WatchTree::Id oldParent = m_tree.parent(folder);
            const std::string oldName = m_tree.name(folder);
            m_tree.detach(folder);
            expect(oldParent, oldName, true, state);
        }
    }
    settle(folder, parent, name, state);
    if (unfollowed || unwatchedSinceListing) touch(folder, unfollowed);
    return Placement{folder, !known};
}

void FileWatcher::walk(WatchTree::Id from, UniqueFd fd, Walk mode, ReadState& state) {
    // Each folder is listed through the descriptor its watch was added by, so whatever moves meanwhile, the
    // listing is of the folder the watch follows; one opened again by its path is checked to be that folder.
    // Watched before listed, so that a sub-folder made in between is still reported.
    struct Entry {
        Ref folder;
        UniqueFd fd;
    };
    std::deque<Entry> queue;
    size_t open = 0;
    queue.push_back({{from, m_tree.generation(from)}, std::move(fd)});
    const bool mayFindKnown = mode != Walk::first;
    while (!queue.empty() && !m_stopping.load(std::memory_order_acquire)) {
        // Goes on until a folder finds no room, so that the limit tells a tree that fits. Topping up lists
        // only the folders it has just watched, so it ends by itself.
        if (mode == Walk::first && m_limit.load(std::memory_order_acquire) != Limit::none) {
            for (const Entry& entry : queue)
                if (m_tree.exists(entry.folder.id, entry.folder.generation)) owe(entry.folder.id);
            return;
        }
        Entry entry = std::move(queue.front());
        queue.pop_front();
        if (entry.fd.valid()) --open;
        const WatchTree::Id folder = entry.folder.id;
        if (!m_tree.exists(folder, entry.folder.generation)) continue;
        UniqueFd folderFd = entry.fd.valid() ? std::move(entry.fd) : reopen(folder);
        if (!folderFd.valid()) {
            // Moved on: listed at the next read. A path too long to open stays unlisted, as it always did.
            if (errno != ENAMETOOLONG && m_tree.inTree(folder)) m_unlisted.push_back(entry.folder);
            continue;
        }
        DIR* listing = fdopendir(folderFd.get());
        if (!listing) continue;
        (void)folderFd.release();
        // Only a folder that already has children can hold links the listing no longer confirms.
        const bool reconcile = (mode == Walk::again || mode == Walk::relink) && m_tree.childCount(folder) > 0;
        std::unordered_set<std::string> listed;
        while (const dirent* e = readdir(listing)) {
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (mode == Walk::owed) {
                if (const auto child = m_tree.child(folder, name); child && m_tree.descriptor(*child) >= 0)
                    continue;
            }
            if (!ownFolder(dirfd(listing), e->d_name)) continue;
            UniqueFd childFd(openat(dirfd(listing), e->d_name, openFlags));
            const std::optional<uint64_t> inode =
                childFd.valid() ? ownFolder(childFd.get(), "") : std::nullopt;
            if (!inode) continue;
            if (reconcile) listed.insert(name);
            const std::optional<Placement> placed =
                place(folder, name, childFd.get(), *inode, mayFindKnown, state);
            // Out of room: the folder is owed and listed again when there is some.
            if (!placed && (mode == Walk::first || mode == Walk::owed) && m_owedKeys.contains(refKey(folder)))
                break;
            if (!placed || (mode != Walk::first && mode != Walk::again && !placed->fresh)) continue;
            if (open < maxOpenInWalk)
                ++open;
            else
                childFd.reset();
            queue.push_back({{placed->folder, m_tree.generation(placed->folder)}, std::move(childFd)});
        }
        closedir(listing);
        // Linked here but not listed: moved elsewhere or gone.
        if (reconcile)
            for (const WatchTree::Id child : m_tree.children(folder))
                if (!listed.contains(m_tree.name(child))) takeOut(child, state);
    }
}

void FileWatcher::touch(WatchTree::Id folder, bool recursive, uint32_t move) {
    std::string key(1 + sizeof folder + sizeof(uint32_t) + 1, '\0');
    const uint32_t generation = m_tree.generation(folder);
    std::memcpy(key.data() + 1, &folder, sizeof folder);
    std::memcpy(key.data() + 1 + sizeof folder, &generation, sizeof generation);
    key.back() = recursive ? '\1' : '\0';
    Pending pending{
        .folder = folder, .generation = generation, .recursive = recursive, .key = std::move(key)};
    if (move != 0) pending.moves.push_back(move);
    if (const WatchTree::Id parent = m_tree.parent(folder);
        folder != WatchTree::root && parent != WatchTree::none) {
        pending.place = parent;
        pending.placeGeneration = m_tree.generation(parent);
        pending.placeName = m_tree.name(folder);
    }
    push(std::move(pending));
}

void FileWatcher::push(Pending pending) {
    // The kernel reports every write; one change per folder and batch is what consumers need.
    const auto [known, isNew] = m_batchKeys.try_emplace(pending.key, m_batch.size());
    if (!isNew) {
        std::vector<uint32_t>& moves = m_batch[known->second].moves;
        for (const uint32_t move : pending.moves)
            if (std::find(moves.begin(), moves.end(), move) == moves.end()) moves.push_back(move);
        return;
    }
    if (m_batch.empty()) {
        const Clock::time_point now = Clock::now();
        m_deadline = m_lastDelivery ? std::max(now, *m_lastDelivery + m_latency) : now;
    }
    m_batch.push_back(std::move(pending));
}

void FileWatcher::deliver() {
    // While the root is away from its path (it, or a folder above it, was renamed), the paths below it name
    // nothing: their changes wait until it is back. The root's own recursive change goes out, as it says
    // that the whole tree is to be looked at again.
    const bool away = !rootAtItsPath();
    std::vector<Change> changes;
    changes.reserve(m_batch.size());
    std::vector<Pending> held;
    std::unordered_set<std::string> replaced;
    for (Pending& pending : m_batch) {
        if (away && !(pending.folder == WatchTree::root && pending.recursive)) {
            held.push_back(std::move(pending));
            continue;
        }
        if (pending.folder == WatchTree::none) {
            changes.push_back({std::move(pending.path), pending.recursive, std::move(pending.moves)});
            continue;
        }
        // Named as it is now.
        if (m_tree.exists(pending.folder, pending.generation)) {
            if (auto path = m_tree.path(pending.folder)) {
                changes.push_back({std::move(*path), pending.recursive, std::move(pending.moves)});
                continue;
            }
        }
        // It has left the tree, so its path is not reported; but another folder that stands where it stood
        // (`rm -r d; mkdir d`) is not the one a consumer knows under that path, and is reported whole.
        if (pending.place == WatchTree::none || !m_tree.exists(pending.place, pending.placeGeneration))
            continue;
        const std::optional<WatchTree::Id> occupant = m_tree.child(pending.place, pending.placeName);
        if (!occupant) continue;
        if (auto path = m_tree.path(*occupant); path && replaced.insert(*path).second)
            changes.push_back({std::move(*path), true});
    }
    m_batch = std::move(held);
    m_batchKeys.clear();
    for (size_t i = 0; i < m_batch.size(); ++i)
        m_batchKeys.emplace(m_batch[i].key, i);
    if (!m_batch.empty()) m_deadline = Clock::now() + std::max(m_latency, awayRecheck);
    if (changes.empty()) return;
    m_lastDelivery = Clock::now();
    m_handler(std::move(changes));
}

void FileWatcher::handleEvent(const inotify_event& event, ReadState& state) {
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: everything is looked at again, and folders made meanwhile get their watches.
        touch(WatchTree::root, true);
        state.rewalkRoot = true;
        m_unsure = true;
        return;
    }
    const std::optional<WatchTree::Id> folder = m_tree.byDescriptor(event.wd);
    if (!folder) return;
    if (event.mask & IN_IGNORED) {
        if (*folder == WatchTree::root) {
            m_tree.setRootDescriptor(-1);
            return;
        }
        if (const WatchTree::Id parent = m_tree.parent(*folder); parent != WatchTree::none)
            state.vacated.insert(placeKey(parent, m_tree.name(*folder)));
        std::vector<WatchTree::Id> orphans;
        m_tree.erase(*folder, orphans);
        for (const WatchTree::Id orphan : orphans)
            state.detached.push_back({orphan, m_tree.generation(orphan)});
        return;
    }
    // What a folder out of the tree is waiting for: its own word that it moved, or that it is deleted (which
    // comes before its parent's).
    if (*folder != WatchTree::root &&
        ((event.mask & IN_DELETE_SELF) || ((event.mask & IN_MOVE_SELF) && !m_tree.inTree(*folder))))
        m_left.insert(refKey(*folder));
    if (const auto target = eventTarget(event.mask, *folder == WatchTree::root))
        touch(target->root ? WatchTree::root : *folder, target->recursive,
              event.mask & (IN_MOVED_FROM | IN_MOVED_TO) ? event.cookie : 0);

    const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
    if (!(event.mask & IN_ISDIR) || name.empty()) return;
    if (event.mask & IN_CREATE) {
        expect(*folder, name, false, state);
    } else if (event.mask & IN_DELETE) {
        if (const auto child = m_tree.child(*folder, name)) takeOut(*child, state);
    } else if (event.mask & IN_MOVED_FROM) {
        std::optional<Ref> moved;
        if (const auto child = m_tree.child(*folder, name)) {
            if (m_tree.descriptor(*child) >= 0) state.vacated.insert(placeKey(*folder, name));
            m_tree.detach(*child);
            moved = Ref{*child, m_tree.generation(*child)};
            state.detached.push_back(*moved);
        }
        state.movedAway[event.cookie] = moved;
    } else if (event.mask & IN_MOVED_TO) {
        const auto from = state.movedAway.find(event.cookie);
        std::optional<Ref> moved;
        if (from != state.movedAway.end()) {
            moved = from->second;
            state.movedAway.erase(from);
        }
        // A folder cannot move into itself: finding it so means the links are out of date.
        if (moved && m_tree.exists(moved->id, moved->generation) && !m_tree.isWithin(*folder, moved->id)) {
            settle(moved->id, *folder, std::string(name), state);
            if (m_tree.descriptor(moved->id) >= 0 && m_movedKeys.insert(refKey(moved->id)).second)
                m_moved.push_back(*moved);
        } else {
            // From outside the tree, or a folder that was not followed: which folder it is, and what it
            // holds, is found out once the read is applied.
            expect(*folder, name, true, state);
        }
    }
}

void FileWatcher::resolveUnknown(ReadState& state) {
    // Settling one place can unsettle another (a folder found where the links had it elsewhere); bounded,
    // in case the file system keeps moving under the walk.
    std::vector<Ref> unknown = std::move(m_unknown);
    m_unknown.clear();
    std::vector<Ref> later;
    const size_t bound = 1024 + 4 * unknown.size();
    for (size_t i = 0; i < unknown.size(); ++i) {
        if (m_stopping.load(std::memory_order_acquire)) break;
        if (i == bound) {
            state.rewalkRoot = true;
            break;
        }
        const Ref placeholder = unknown[i];
        if (!m_tree.exists(placeholder.id, placeholder.generation)) continue; // settled by a walk meanwhile
        if (!m_tree.inTree(placeholder.id)) continue; // left the tree again; forgotten with what it left with
        const WatchTree::Id parent = m_tree.parent(placeholder.id);
        const std::string name = m_tree.name(placeholder.id);
        const bool unfollowed = m_tree.unfollowed(placeholder.id);
        // Looked up from the parent itself, wherever the root or the folders above have gone meanwhile.
        const UniqueFd parentFd = reopen(parent);
        if (!parentFd.valid()) {
            // The parent moved on since: the events that say where are still queued.
            later.push_back(placeholder);
            continue;
        }
        UniqueFd fd;
        if (ownFolder(parentFd.get(), name.c_str()))
            fd.reset(openat(parentFd.get(), name.c_str(), openFlags));
        const std::optional<uint64_t> inode = fd.valid() ? ownFolder(fd.get(), "") : std::nullopt;
        if (!inode) {
            takeOut(placeholder.id, state); // gone again, or not a folder of ours: its parent reported it
            continue;
        }
        const std::optional<std::string> path = m_tree.path(placeholder.id);
        if (const auto placed = place(parent, name, fd.get(), *inode, true, state)) {
            walk(placed->folder, std::move(fd), Walk::again, state);
        } else if (unfollowed && path) {
            // Beyond the watch budget: not followed from now on, but what it holds is still listed once.
            push({.folder = WatchTree::none, .recursive = true, .path = *path, .key = "\2" + *path});
        }
        // Placeholders made meanwhile are looked up in this round too.
        for (Ref& more : m_unknown)
            unknown.push_back(more);
        m_unknown.clear();
    }
    for (Ref& ref : later)
        m_unknown.push_back(ref);
}

void FileWatcher::listUnlisted(ReadState& state) {
    std::vector<Ref> unlisted = std::move(m_unlisted);
    m_unlisted.clear();
    for (const Ref& ref : unlisted) {
        if (m_stopping.load(std::memory_order_acquire)) return;
        if (!m_tree.exists(ref.id, ref.generation) || !m_tree.inTree(ref.id)) continue;
        // Failing again puts it back for the next read.
        walk(ref.id, {}, Walk::again, state);
    }
}

void FileWatcher::checkMoved(ReadState& state) {
    // Moves are applied as the events tell them, but a listing made after a move already shows it, and the
    // move's events then move the folder once more: with the queue empty, each folder an event moved must be
    // where its links say; where one is not, its parent is listed again and links what it holds.
    std::vector<Ref> moved = std::move(m_moved);
    m_moved.clear();
    m_movedKeys.clear();
    for (int round = 0; !moved.empty(); ++round) {
        if (m_stopping.load(std::memory_order_acquire)) return;
        std::vector<Ref> misplaced;
        for (const Ref& ref : moved)
            if (m_tree.exists(ref.id, ref.generation) && m_tree.inTree(ref.id) && !reopen(ref.id).valid())
                misplaced.push_back(ref);
        if (misplaced.empty()) return;
        m_unsure = true;
        if (round == maxCheckRounds) {
            state.rewalkRoot = true;
            return;
        }
        // The parents nearest the root first, as their listing can move the others.
        std::vector<std::pair<size_t, Ref>> parents;
        std::unordered_set<uint64_t> seen;
        for (const Ref& ref : misplaced) {
            const WatchTree::Id parent = m_tree.parent(ref.id);
            if (seen.insert(refKey(parent)).second)
                parents.push_back({m_tree.depth(parent), {parent, m_tree.generation(parent)}});
        }
        std::sort(parents.begin(), parents.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [depth, parent] : parents)
            if (m_tree.exists(parent.id, parent.generation) && m_tree.inTree(parent.id))
                walk(parent.id, {}, Walk::relink, state);
        resolveUnknown(state);
        moved = std::move(misplaced);
    }
}

void FileWatcher::topUp(ReadState& state) {
    m_nextTopUp = Clock::now() + m_latency;
    std::deque<Ref> owed = std::exchange(m_owed, {});
    m_owedKeys.clear();
    while (!owed.empty() && room() && !m_stopping.load(std::memory_order_acquire)) {
        const Ref ref = owed.front();
        owed.pop_front();
        if (!m_tree.exists(ref.id, ref.generation) || !m_tree.inTree(ref.id)) continue;
        UniqueFd fd = reopen(ref.id);
        if (!fd.valid()) {
            owe(ref.id); // moved on: looked for again next time
            continue;
        }
        walk(ref.id, std::move(fd), Walk::owed, state);
    }
    // What was not reached stays owed, ahead of what this round added.
    for (const Ref& ref : m_owed)
        owed.push_back(ref);
    m_owed.clear();
    m_owedKeys.clear();
    for (const Ref& ref : owed)
        if (m_tree.exists(ref.id, ref.generation)) owe(ref.id);
    // Every folder found so far has a watch again.
    if (m_owed.empty() && m_limit.load(std::memory_order_acquire) == Limit::budget)
        m_limit.store(Limit::none, std::memory_order_release);
}

bool FileWatcher::topUpDue() const {
    return !m_owed.empty() && room() && Clock::now() >= m_nextTopUp;
}

void FileWatcher::catchUp(ReadState& state) {
    resolveUnknown(state);
    listUnlisted(state);
    resolveUnknown(state);
    if (state.rewalkRoot && m_tree.descriptor(WatchTree::root) >= 0 &&
        !m_stopping.load(std::memory_order_acquire)) {
        state.rewalkRoot = false;
        state.walkedFromRoot = true;
        walk(WatchTree::root, reopen(WatchTree::root), Walk::again, state);
        resolveUnknown(state);
    }
}

void FileWatcher::finishRead(ReadState& state, bool quiet) {
    catchUp(state);
    if (quiet) {
        checkMoved(state);
        // After lost events or misplaced links, the walks made while events kept coming may each have missed
        // a folder that was moving: one walk from the root once all is quiet finds every folder.
        state.rewalkRoot = state.rewalkRoot || std::exchange(m_unsure, false);
        catchUp(state);
    }
    settleAdrift(state, quiet);
    // Watches given back make room for folders that were left without one.
    if (topUpDue()) {
        topUp(state);
        catchUp(state);
        settleAdrift(state, quiet);
    }
    publishCount();
}

void FileWatcher::drop(WatchTree::Id folder) {
    const std::vector<WatchTree::Id> gone = m_tree.subtree(folder);
    std::vector<WatchTree::Id> orphans;
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        if (const int wd = m_tree.descriptor(*it); wd >= 0) inotify_rm_watch(m_inotify.get(), wd);
        m_tree.erase(*it, orphans);
    }
}

void FileWatcher::settleAdrift(ReadState& state, bool quiet) {
    // A folder out of the tree has gone outside it or away, and its watch would report paths that are no
    // longer ours; but links made from a listing that already showed a move, which the move's events then
    // made once more, can take out a folder that never left, and no event will bring that one back. So a
    // folder is let go when its own watch says it moved or was deleted; one still out without that when the
    // queue is found empty is looked for by a walk from the root.
    // A folder taken out twice is listed twice: the second finds it dropped or back, and lets it be.
    m_adrift.insert(m_adrift.end(), state.detached.begin(), state.detached.end());
    state.detached.clear();
    bool lost = false;
    std::vector<Ref> still;
    for (const Ref& ref : m_adrift) {
        if (!m_tree.exists(ref.id, ref.generation) || m_tree.inTree(ref.id)) continue;
        if (m_left.contains(keyOf(ref))) {
            drop(ref.id);
        } else {
            lost = lost || quiet;
            still.push_back(ref);
        }
    }
    m_adrift = std::move(still);
    if (lost && !m_stopping.load(std::memory_order_acquire)) {
        if (!state.walkedFromRoot) {
            state.rewalkRoot = true;
            catchUp(state);
        }
        // Not found anywhere below the root: gone. One that moves in meanwhile is found by its event.
        m_adrift.insert(m_adrift.end(), state.detached.begin(), state.detached.end());
        state.detached.clear();
        for (const Ref& ref : m_adrift)
            if (m_tree.exists(ref.id, ref.generation) && !m_tree.inTree(ref.id)) drop(ref.id);
        m_adrift.clear();
    }
    if (m_adrift.empty()) m_left.clear();
}

void FileWatcher::setUp() {
    std::call_once(m_setUpOnce, [this] {
        // The root is held open, so that folders below it are found through it wherever it is moved.
        m_rootFd.reset(open(m_root.c_str(), openFlags));
        struct stat rootStat {};
        if (m_rootFd.valid() && fstat(m_rootFd.get(), &rootStat) == 0) {
            m_rootDevice = rootStat.st_dev;
            m_rootInode = rootStat.st_ino;
            if (char* resolved = ::realpath(m_root.c_str(), nullptr)) {
                m_canonicalRoot = resolved;
                std::free(resolved);
            } else {
                m_canonicalRoot = m_root;
            }
        } else {
            m_rootFd.reset();
        }
    });
}

void FileWatcher::beforeListing(int folderFd, uint64_t device, std::string_view /*path*/) noexcept {
    if (!m_heldForScan.load(std::memory_order_acquire) ||
        m_scanOutOfWatches.load(std::memory_order_relaxed) || m_stopping.load(std::memory_order_relaxed))
        return;
    try {
        setUp();
    } catch (...) {
        return;
    }
    if (!m_rootFd.valid()) return;
    if (device == 0) {
        struct stat st {};
        if (fstat(folderFd, &st) != 0) return;
        device = st.st_dev;
    }
    // Mount points are not followed; a folder of this file system bound below the root may be watched
    // here, and is given back when the walk does not take it over.
    if (device != m_rootDevice) return;
    // Until the budget is known, half of the system's limit; the walk keeps to the budget and gives the
    // scan's watches beyond it back.
    size_t budget = m_budget.load(std::memory_order_acquire);
    if (budget == 0 && !m_budgetKnown.load(std::memory_order_acquire)) budget = m_provisionalBudget;
    if (m_scanWatches.fetch_add(1, std::memory_order_relaxed) >= budget) {
        m_scanWatches.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    char path[32] = "/proc/self/fd/";
    const auto end = std::to_chars(path + 14, path + sizeof path - 1, folderFd).ptr;
    *end = '\0';
    const int wd = inotify_add_watch(m_inotify.get(), path, descriptorMask);
    if (wd < 0) {
        m_scanWatches.fetch_sub(1, std::memory_order_relaxed);
        if (errno == ENOSPC) m_scanOutOfWatches.store(true, std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(m_scanMutex);
    try {
        m_scanDescriptors.push_back(wd);
    } catch (...) {
        // Not taken over by the walk either way: it then reports under a descriptor the tree never knows.
    }
}

bool FileWatcher::hold() {
    // Beyond this the events are dropped, and the whole tree is reported changed instead.
    constexpr size_t heldBound = 16u << 20;
    alignas(inotify_event) char buffer[64 * 1024];
    size_t last = SIZE_MAX; // where the last event kept begins in m_held
    pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    for (;;) {
        if (m_stopping.load(std::memory_order_acquire)) return false;
        if (m_go.load(std::memory_order_acquire)) break;
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return false;
        if (fds[1].revents) {
            drainWake();
            continue;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const size_t size = sizeof(inotify_event) + event->len;
            at += ssize_t(size);
            // A file written in many pieces reports each: one is enough.
            if (last != SIZE_MAX && m_held.size() - last == size &&
                std::memcmp(m_held.data() + last, event, size) == 0)
                continue;
            if (m_heldLost || m_held.size() + size > heldBound) {
                m_heldLost = true;
                continue;
            }
            last = m_held.size();
            m_held.insert(m_held.end(), reinterpret_cast<const char*>(event),
                          reinterpret_cast<const char*>(event) + size);
        }
    }
    return !m_stopping.load(std::memory_order_acquire);
}

void FileWatcher::applyHeld() {
    std::vector<int> scanned;
    {
        std::lock_guard lock(m_scanMutex);
        scanned.swap(m_scanDescriptors);
    }
    for (const int wd : scanned)
        if (!m_tree.byDescriptor(wd)) inotify_rm_watch(m_inotify.get(), wd);
    if (m_held.empty() && !m_heldLost) return;
    // Applied as though they came now: the walk already shows what they did, which the events then do once
    // more, as with events that queue up while any walk runs.
    ReadState state;
    if (m_heldLost) {
        touch(WatchTree::root, true);
        state.rewalkRoot = true;
        m_unsure = true;
    }
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    for (size_t at = 0; at < m_held.size();) {
        // Copied out, as the held bytes keep no alignment.
        std::memcpy(event, m_held.data() + at, sizeof(inotify_event));
        const size_t size = sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(event)->len;
        std::memcpy(event, m_held.data() + at, std::min(size, sizeof event));
        at += size;
        handleEvent(*reinterpret_cast<const inotify_event*>(event), state);
    }
    m_held = {};
    m_heldLost = false;
    finishRead(state, false);
}

std::set<std::string> FileWatcher::mountPoints() const {
    std::set<std::string> mounts;
    if (!m_mountTable.valid() || lseek(m_mountTable.get(), 0, SEEK_SET) != 0) return mounts;
    std::string table;
    char buffer[16 * 1024];
    for (ssize_t n; (n = ::read(m_mountTable.get(), buffer, sizeof buffer)) > 0;)
        table.append(buffer, size_t(n));
    for (size_t start = 0; start < table.size();) {
        const size_t end = std::min(table.find('\n', start), table.size());
        const std::string_view line(table.data() + start, end - start);
        start = end + 1;
        // The fifth field is the mount point, with space, tab, newline and backslash written as \ooo.
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
            at = line.find(' ', at);
            if (at != std::string_view::npos) ++at;
        }
        if (at == std::string_view::npos) continue;
        const std::string_view raw = line.substr(at, line.find(' ', at) - at);
        std::string point;
        for (size_t i = 0; i < raw.size(); ++i) {
            const auto octal = [&](size_t k) { return k < raw.size() && raw[k] >= '0' && raw[k] <= '7'; };
            if (raw[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
                point += char((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        mounts.insert(std::move(point));
    }
    return mounts;
}

void FileWatcher::mountsChanged() {
    std::set<std::string> now = mountPoints();
    const std::string prefix = m_canonicalRoot == "/" ? "/" : m_canonicalRoot + "/";
    const auto below = [&](const std::string& point) {
        return point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0;
    };
    std::vector<std::pair<std::string, bool>> changed; // mount point, whether it came
    for (const std::string& point : now)
        if (below(point) && !m_mounts.contains(point)) changed.emplace_back(point, true);
    for (const std::string& point : m_mounts)
        if (below(point) && !now.contains(point)) changed.emplace_back(point, false);
    m_mounts = std::move(now);
    if (changed.empty()) return;
    ReadState state;
    const size_t skip = m_canonicalRoot == "/" ? 1 : m_canonicalRoot.size() + 1;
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
                const auto child = m_tree.child(parent, relative.substr(start, end - start));
                found = child && m_tree.descriptor(*child) >= 0;
                if (found) parent = *child;
                start = end + 1;
            }
        if (!found || m_tree.descriptor(parent) < 0) continue;
        touch(parent, false);
        const std::optional<WatchTree::Id> child = m_tree.child(parent, name);
        if (came) {
            // What it covers is no longer what the path shows: its watches go.
            if (child) {
                m_left.insert(refKey(*child));
                takeOut(*child, state);
            }
        } else if (!child || m_tree.descriptor(*child) < 0) {
            // Uncovered: not followed until now, so watched and reported whole.
            expect(parent, name, true, state);
        }
    }
    finishRead(state, false);
}

void FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    ReadState state;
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
    finishRead(state, quiet);
}

void FileWatcher::run() {
    // Counting the watches in use reads every process's descriptors, which takes a while on a busy
    // machine: a scan meanwhile keeps within the provisional budget.
    size_t budget = m_requestedBudget.value_or(0);
    if (!m_requestedBudget) {
        const std::optional<uint64_t> max = readMaxUserWatches();
        // stop() does not wait for the count.
        const uint64_t inUse = watchesInUse("/proc", &m_stopping);
        // The scan's own watches added meanwhile are this watcher's, not others'.
        const uint64_t own = std::min<uint64_t>(inUse, m_scanWatches.load(std::memory_order_relaxed));
        budget = max ? defaultBudget(*max, inUse - own) : 0;
    }
    m_budget.store(budget, std::memory_order_release);
    m_budgetKnown.store(true, std::memory_order_release);
    const bool afterScan = m_heldForScan.load(std::memory_order_acquire);
    if (afterScan && !hold()) return;
    try {
        setUp();
    } catch (...) {
        // Without its root, the watcher follows nothing.
    }
    if (afterScan) {
        std::lock_guard lock(m_scanMutex);
        m_scanWatched.emplace(m_scanDescriptors.begin(), m_scanDescriptors.end());
    }
    if (m_rootFd.valid()) {
        bool refused = false;
        if (const int wd = identify(m_rootFd.get(), false, refused); wd >= 0) {
            m_tree.setRootDescriptor(wd, m_rootInode);
            ReadState state;
            if (listedWithoutWatch(wd)) touch(WatchTree::root, false);
            walk(WatchTree::root, reopen(WatchTree::root), Walk::first, state);
            finishRead(state, false);
        }
    }
    m_scanWatched.reset();
    if (afterScan) applyHeld();
    publishCount();

    pollfd fds[3] = {
        {m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}, {m_mountTable.get(), POLLPRI, 0}};
    while (!m_stopping.load(std::memory_order_acquire)) {
        std::optional<Clock::time_point> wake;
        if (!m_batch.empty()) wake = m_deadline;
        if (!m_owed.empty() && room()) wake = wake ? std::min(*wake, m_nextTopUp) : m_nextTopUp;
        int timeout = -1;
        if (wake) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
            timeout = int(std::max<int64_t>(0, left.count()));
        }
        const int ready = poll(fds, m_mountTable.valid() ? 3 : 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (fds[1].revents) {
            // stop(), or start()'s wake arriving after the hold already saw it go: only m_stopping decides.
            drainWake();
            continue;
        }
        if (ready > 0 && (fds[2].revents & (POLLPRI | POLLERR))) mountsChanged();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            readEvents();
        } else if (topUpDue()) {
            ReadState state;
            finishRead(state, false);
        }
        if (!m_batch.empty() && Clock::now() >= m_deadline) deliver();
    }
}

} // namespace hv
