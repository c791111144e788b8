#include "watch/FollowedTree.h"
#include "watch/FileWatcher.h"
#include "watch/FolderListing.h"
#include "watch/ListingPool.h"
#include "watch/WatchRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace hv {

namespace {

/// Folders a walk keeps open between finding and listing them; the others are opened again by their path.
constexpr size_t maxOpenInWalk = 64;
/// Rounds of checking moved folders against the disk before everything is looked at again.
constexpr int maxCheckRounds = 8;

/// Watches through the descriptor: the magic link leads to the very folder opened, wherever it is now, so
/// it must be followed.
uint32_t descriptorMask() {
    return FileWatcher::watchMask & ~uint32_t(IN_DONT_FOLLOW);
}

} // namespace

FollowedTree::FollowedTree(std::string rootPath, const UniqueFd& inotify, WatchBudget& budget,
                           ChangeBatch& batch, const std::atomic<bool>& stopping,
                           std::atomic<size_t>& watchCount, std::chrono::milliseconds latency,
                           std::function<void()> deliverDue)
    : m_root(std::move(rootPath)), m_inotify(inotify), m_budget(budget), m_batch(batch), m_stopping(stopping),
      m_watchCount(watchCount), m_latency(latency), m_deliverDue(std::move(deliverDue)), m_tree(m_root) {}

void FollowedTree::walkFirst(std::optional<std::chrono::system_clock::time_point> changedSince) {
    m_changedSince = changedSince;
    setUp();
    if (!m_rootFd.valid()) return;
    bool refused = false;
    if (const int wd = identify(m_rootFd.get(), false, refused); wd >= 0) {
        m_tree.setRootDescriptor(wd, m_rootInode);
        WatchRead state;
        walk(WatchTree::root, reopen(WatchTree::root), Walk::first, state);
        finishRead(state, false);
    }
}

int FollowedTree::identify(int fd, bool mayFindKnown, bool& refused) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (room()) {
        const int wd = inotify_add_watch(m_inotify.get(), path.c_str(), descriptorMask());
        if (wd < 0 && errno == ENOSPC) {
            reachLimit(Limit::system);
            refused = true;
        }
        return wd; // below 0: gone meanwhile or unreadable
    }
    if (m_budget.limit() == Limit::none) reachLimit(Limit::budget);
    if (mayFindKnown) {
        // Watching a folder again gives back its descriptor and costs nothing, which tells a folder already
        // followed; a watch that turns out new is over the budget and taken back.
        const int wd = inotify_add_watch(m_inotify.get(), path.c_str(), descriptorMask());
        if (wd < 0) return -1;
        if (m_tree.byDescriptor(wd)) return wd;
        inotify_rm_watch(m_inotify.get(), wd);
    }
    refused = true;
    return -1;
}

std::optional<uint64_t> FollowedTree::ownFolder(int dirFd, const char* name) const {
    return FolderListing::ownFolder(dirFd, name, m_rootDevice);
}

UniqueFd FollowedTree::reopen(WatchTree::Id folder) const {
    const std::optional<std::string> relative = m_tree.relativePath(folder);
    if (!relative) return {};
    return FolderListing::reopen(m_rootFd.get(), *relative, m_rootDevice, m_tree.inode(folder));
}

bool FollowedTree::rootAtItsPath() const {
    struct stat st {};
    return lstat(m_root.c_str(), &st) == 0 && st.st_dev == m_rootDevice && st.st_ino == m_rootInode;
}

uint64_t FollowedTree::refKey(WatchTree::Id folder) const {
    return keyOf({folder, m_tree.generation(folder)});
}

void FollowedTree::owe(WatchTree::Id folder) {
    if (m_owedKeys.insert(refKey(folder)).second) m_owed.push_back({folder, m_tree.generation(folder)});
}

void FollowedTree::expect(WatchTree::Id parent, std::string_view name, bool unfollowed, WatchRead& state) {
    const WatchTree::Id placeholder = m_tree.makePlaceholder(unfollowed);
    settle(placeholder, parent, std::string(name), state);
    m_unknown.push_back({placeholder, m_tree.generation(placeholder)});
}

void FollowedTree::movedByEvent(const Ref& folder) {
    if (m_movedKeys.insert(refKey(folder.id)).second) m_moved.push_back(folder);
}

std::string FollowedTree::placeKey(WatchTree::Id parent, std::string_view name) const {
    std::string key(sizeof parent + sizeof(uint32_t), '\0');
    const uint32_t generation = m_tree.generation(parent);
    std::memcpy(key.data(), &parent, sizeof parent);
    std::memcpy(key.data() + sizeof parent, &generation, sizeof generation);
    key.append(name);
    return key;
}

std::optional<WatchTree::Id> FollowedTree::settle(WatchTree::Id folder, WatchTree::Id parent,
                                                  std::string name, WatchRead& state) {
    std::string key = placeKey(parent, name);
    m_left.erase(refKey(folder)); // its word that it left was of an earlier place
    std::optional<WatchTree::Id> followed;
    if (const auto displaced = m_tree.attach(folder, parent, std::move(name))) {
        if (m_tree.descriptor(*displaced) >= 0) {
            state.vacated.insert(key);
            followed = displaced;
        }
        takeOut(*displaced, state);
    }
    // A consumer knows the folder that stood here before under this path, not this one.
    if (m_tree.descriptor(folder) >= 0 && state.vacated.contains(key)) touch(folder, true);
    return followed;
}

void FollowedTree::takeOut(WatchTree::Id folder, WatchRead& state) {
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

std::optional<FollowedTree::Placement> FollowedTree::place(WatchTree::Id parent, const std::string& name,
                                                           int fd, uint64_t inode, bool mayFindKnown,
                                                           WatchRead& state) {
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
    if (!known) {
        folder = m_tree.make(wd, inode);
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
    if (unfollowed) touch(folder, true);
    return Placement{folder, !known};
}

void FollowedTree::walk(WatchTree::Id from, UniqueFd fd, Walk mode, WatchRead& state) {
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
    // Folders newly watched after a scan: what changed between their listing by the scan and their watch.
    const bool checking = m_changedSince && (mode == Walk::first || mode == Walk::owed);
    // The first walk after a scan of a large tree takes seconds, and what changed during the scan waits for
    // it: it reads ahead on threads of its own, and places what it finds in the order a walk on its own
    // would. One that only adds watches (a reopened scan's) leaves the cores to the app; other walks run
    // while a read is being applied.
    ListingPool readers(mode == Walk::first && checking ? ListingPool::threadsForWalk() : 0,
                        {m_rootFd.get(), m_rootDevice, m_changedSince}, m_stopping);
    // Given to the readers, in order.
    std::deque<Ref> reading;
    size_t walked = 0;
    while (!m_stopping.load(std::memory_order_acquire)) {
        // Goes on until a folder finds no room, so that the limit tells a tree that fits. The folders watched
        // by then are still listed when they are to be checked, for that alone; topping up lists only the
        // folders it has just watched, so it ends by itself.
        const bool spent = mode == Walk::first && m_budget.limit() != Limit::none;
        if (spent && !checking) {
            for (const Ref& ref : reading)
                if (m_tree.exists(ref.id, ref.generation)) owe(ref.id);
            for (const Entry& entry : queue)
                if (m_tree.exists(entry.folder.id, entry.folder.generation)) owe(entry.folder.id);
            return;
        }
        if (spent) readers.stopSubfolders();
        // Topped up by halves, so that the threads are woken for many folders at once.
        if (reading.size() <= readers.window() / 2) {
            while (reading.size() < readers.window() && !queue.empty()) {
                Entry entry = std::move(queue.front());
                queue.pop_front();
                if (entry.fd.valid()) --open;
                if (!m_tree.exists(entry.folder.id, entry.folder.generation)) continue;
                FolderListing::Target target{std::move(entry.fd), {}, m_tree.inode(entry.folder.id)};
                if (!target.fd.valid()) {
                    const std::optional<std::string> relative = m_tree.relativePath(entry.folder.id);
                    if (!relative) {
                        if (m_tree.inTree(entry.folder.id)) m_unlisted.push_back(entry.folder);
                        continue;
                    }
                    target.relative = *relative;
                }
                const bool check = checking && (mode == Walk::first || entry.folder.id != from);
                readers.submit(std::move(target), check);
                reading.push_back(entry.folder);
            }
        }
        if (reading.empty()) break;
        // What the first walk has found goes out meanwhile.
        if (mode == Walk::first) {
            m_deliverDue();
            if (++walked % 256 == 0) publishCount();
        }
        const Ref read = reading.front();
        reading.pop_front();
        FolderListing listing = readers.take();
        const WatchTree::Id folder = read.id;
        if (!m_tree.exists(folder, read.generation)) continue;
        if (spent) owe(folder);
        if (listing.error != 0) {
            // Moved on: listed at the next read. A path too long to open stays unlisted, as it always did.
            if (listing.error != ENAMETOOLONG && listing.error != ECANCELED && m_tree.inTree(folder))
                m_unlisted.push_back(read);
            continue;
        }
        if (listing.changed) caughtUp(folder);
        if (!listing.listed) continue;
        // Only a folder that already has children can hold links the listing no longer confirms.
        const bool reconcile = (mode == Walk::again || mode == Walk::relink) && m_tree.childCount(folder) > 0;
        std::unordered_set<std::string> listed;
        for (FolderListing::Child& child : listing.children) {
            // No room for another sub-folder: the listing was read for the check alone.
            if (spent) break;
            if (mode == Walk::owed) {
                if (const auto known = m_tree.child(folder, child.name);
                    known && m_tree.descriptor(*known) >= 0)
                    continue;
            }
            UniqueFd childFd = std::move(child.fd);
            std::optional<uint64_t> inode;
            if (childFd.valid()) {
                inode = child.inode;
            } else {
                childFd.reset(openat(listing.folder.get(), child.name.c_str(), FolderListing::openFlags));
                if (childFd.valid()) inode = ownFolder(childFd.get(), "");
            }
            if (!inode) continue;
            if (reconcile) listed.insert(child.name);
            const std::optional<Placement> placed =
                place(folder, child.name, childFd.get(), *inode, mayFindKnown, state);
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
        // Linked here but not listed: moved elsewhere or gone.
        if (reconcile)
            for (const WatchTree::Id child : m_tree.children(folder))
                if (!listed.contains(m_tree.name(child))) takeOut(child, state);
    }
}

void FollowedTree::resolveUnknown(WatchRead& state) {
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
            fd.reset(openat(parentFd.get(), name.c_str(), FolderListing::openFlags));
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
            m_batch.touchPath(*path, true);
        }
        // Placeholders made meanwhile are looked up in this round too.
        for (Ref& more : m_unknown)
            unknown.push_back(more);
        m_unknown.clear();
    }
    for (Ref& ref : later)
        m_unknown.push_back(ref);
}

void FollowedTree::listUnlisted(WatchRead& state) {
    std::vector<Ref> unlisted = std::move(m_unlisted);
    m_unlisted.clear();
    for (const Ref& ref : unlisted) {
        if (m_stopping.load(std::memory_order_acquire)) return;
        if (!m_tree.exists(ref.id, ref.generation) || !m_tree.inTree(ref.id)) continue;
        // Failing again puts it back for the next read.
        walk(ref.id, {}, Walk::again, state);
    }
}

void FollowedTree::checkMoved(WatchRead& state) {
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

void FollowedTree::topUp(WatchRead& state) {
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
    if (m_owed.empty()) m_budget.allowAgain();
}

bool FollowedTree::topUpDue() const {
    const std::optional<Clock::time_point> at = nextTopUp();
    return at && Clock::now() >= *at;
}

std::optional<FollowedTree::Clock::time_point> FollowedTree::nextTopUp() const {
    if (m_owed.empty() || !room()) return std::nullopt;
    return m_nextTopUp;
}

void FollowedTree::catchUp(WatchRead& state) {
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

void FollowedTree::finishRead(WatchRead& state, bool quiet) {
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

void FollowedTree::drop(WatchTree::Id folder) {
    const std::vector<WatchTree::Id> gone = m_tree.subtree(folder);
    std::vector<WatchTree::Id> orphans;
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        if (const int wd = m_tree.descriptor(*it); wd >= 0) inotify_rm_watch(m_inotify.get(), wd);
        m_tree.erase(*it, orphans);
    }
}

void FollowedTree::settleAdrift(WatchRead& state, bool quiet) {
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

void FollowedTree::setUp() {
    // The root is held open, so that folders below it are found through it wherever it is moved.
    m_rootFd.reset(open(m_root.c_str(), FolderListing::openFlags));
    struct stat rootStat {};
    if (!m_rootFd.valid() || fstat(m_rootFd.get(), &rootStat) != 0) {
        m_rootFd.reset();
        return;
    }
    m_rootDevice = rootStat.st_dev;
    m_rootInode = rootStat.st_ino;
    if (char* resolved = ::realpath(m_root.c_str(), nullptr)) {
        m_canonicalRoot = resolved;
        std::free(resolved);
    } else {
        m_canonicalRoot = m_root;
    }
}

} // namespace hv
