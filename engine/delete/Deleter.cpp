#include "delete/Deleter.h"

#include "base/ErrnoText.h"
#include "base/IsolatedName.h"
#include "base/LongPath.h"
#include "base/UniqueFd.h"
#include "delete/AsideEntry.h"
#include "delete/DeletionSeam.h"
#include "delete/ItemPath.h"
#include "delete/RemovalPool.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hv {

namespace {

// Set by the administrator to forbid changes; a deletion never clears them.
constexpr unsigned kProtectiveFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;
// Folders deeper than this below the walk's top have their descriptors closed and are reopened through ".."
// on the way back, so a deep tree needs neither deep recursion nor one descriptor per level.
constexpr size_t kMaxOpenFolders = 64;
// What every entry is examined for: its stamp, and its links and blocks for the bytes its removal frees.
constexpr unsigned kEntryMask = ObjectStamp::statxMask | STATX_NLINK | STATX_BLOCKS;
// Progress: the clock is read every so many entries (a coarse clock read is cheap, but not free), and the
// caller told at most this often.
constexpr unsigned kEntriesPerClockRead = 64;
constexpr int64_t kProgressIntervalNs = std::chrono::nanoseconds(Deleter::progressInterval).count();
constexpr uint32_t kUnrecorded = UINT32_MAX;
// A folder with at least this many files (by its listing) has them removed on a pool thread while the walk
// goes on to other folders: fewer are not worth the hand-over.
constexpr size_t kFilesPerBatch = 16;
// Batches queued or running per pool thread before the walk waits: each holds a descriptor.
constexpr size_t kBatchesPerThread = 2;

struct Failure {
    int code;
    std::string text;
    /// `text` is only the system's text for `code`.
    bool systemText = false;
};

// Failure codes that are no errno: the item is another object than the one expected, or it went away
// before it could be removed. Nothing of the item was removed in either case.
constexpr int kChanged = -1;
constexpr int kGone = -2;
// The run was asked to stop; what was removed so far stays removed and counts.
constexpr int kStopped = -3;

Failure systemFailure(int code) {
    return {code, errnoText(code), true};
}

dev_t deviceOf(const struct statx& st) {
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

bool isMountRoot(const struct statx& st) {
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

uint64_t allocatedBytes(const struct statx& st) {
    return (st.stx_mask & STATX_BLOCKS) ? uint64_t(st.stx_blocks) * 512 : 0;
}

/// Whether the file system of `fd` can share extents between files (reflinked copies, snapshots).
bool mayShareExtents(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case 0xca451a4eUL: // bcachefs
    case OCFS2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

/// Bytes of the regular file `name` in `dirFd` that other files share with it (FIEMAP_EXTENT_SHARED): its
/// removal does not give them back. 0 where that cannot be read.
uint64_t sharedBytes(int dirFd, const char* name) {
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    constexpr unsigned kBatch = 64;
    alignas(struct fiemap) char buffer[sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent)];
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    uint64_t shared = 0;
    for (uint64_t start = 0;;) {
        std::memset(buffer, 0, sizeof buffer);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return shared;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const struct fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED) shared += e.fe_length;
            if (e.fe_flags & FIEMAP_EXTENT_LAST) return shared;
            start = e.fe_logical + e.fe_length;
        }
        if (map->fm_mapped_extents < kBatch) return shared;
    }
}

/// What removing the last link of `name` in `dirFd` (status `st`) gives back to the disk: its allocated
/// bytes, less what a reflinked copy or a snapshot still shares. Read before the removal.
uint64_t bytesFreedByRemoving(int dirFd, const char* name, const struct statx& st, bool sharing) {
    const uint64_t allocated = allocatedBytes(st);
    if (!sharing || !S_ISREG(st.stx_mode) || allocated == 0) return allocated;
    return allocated - std::min(allocated, sharedBytes(dirFd, name));
}

int64_t monotonicNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct IdentityHash {
    size_t operator()(const FileIdentity& id) const {
        return std::hash<uint64_t>()(id.inode ^ (id.device << 40));
    }
};
using IdentitySet = std::unordered_set<FileIdentity, IdentityHash>;

/// What the item must still be: checked on the item as the removal reaches it.
struct Expectation {
    std::optional<FileIdentity> identity;
    ItemKind kind = ItemKind::unknown;
    std::optional<ObjectStamp> stamp;

    [[nodiscard]] bool any() const { return identity || stamp; }
    /// `st` (read with kEntryMask) is the object expected.
    [[nodiscard]] bool matches(const struct statx& st) const {
        return isSame(st) && (!stamp || stamp->matches(st));
    }
    /// The same once its contents went: a folder's change time (what stands in for a birth time where a
    /// file system records none) moves with every entry removed, so only the identity and the birth time
    /// still tell.
    [[nodiscard]] bool stillMatches(const struct statx& st) const {
        if (!isSame(st)) return false;
        if (!stamp || !stamp->hasBirth) return true;
        return (st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec == stamp->birthSeconds &&
               st.stx_btime.tv_nsec == stamp->birthNanoseconds;
    }

private:
    [[nodiscard]] bool isSame(const struct statx& st) const {
        const auto is = [&](const FileIdentity& id) {
            return deviceOf(st) == id.device && st.stx_ino == id.inode;
        };
        return isOfKind(st.stx_mode, kind) && (!identity || is(*identity)) && (!stamp || is(stamp->identity));
    }
};

/// The bytes one item has freed so far, told to the caller a few times a second from inside its removal.
class Tally {
public:
    Tally(size_t index, const Deleter::ItemProgress& onProgress)
        : m_index(index), m_onProgress(onProgress), m_lastTold(monotonicNs()) {}
    /// From any thread.
    void add(uint64_t bytes) { m_bytes.fetch_add(bytes, std::memory_order_relaxed); }
    /// One entry walked; on the calling thread only, as tell.
    void step() {
        if (!m_onProgress || ++m_steps % kEntriesPerClockRead != 0) return;
        tell();
    }
    /// Tells the caller the bytes so far, unless it was told less than an interval ago.
    void tell() {
        if (!m_onProgress) return;
        const int64_t now = monotonicNs();
        if (now - m_lastTold < kProgressIntervalNs) return;
        m_lastTold = now;
        m_onProgress(m_index, bytes());
    }
    [[nodiscard]] uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    size_t m_index;
    const Deleter::ItemProgress& m_onProgress;
    int64_t m_lastTold;
    uint64_t m_steps = 0;
    std::atomic<uint64_t> m_bytes = 0;
};

/// The links of objects with several links that a walk removed, shared by its pool threads: an object's
/// blocks count once, with the removal of the last of its links that the walk saw, however the threads met
/// them.
class LinkBook {
public:
    /// A link of `id` is about to be removed; `links` is its link count read aside.
    void expect(const FileIdentity& id, uint32_t links) {
        const std::lock_guard lock(m_mutex);
        Links& known = m_links[id];
        known.most = std::max(known.most, links);
    }
    /// A link of `id` announced with expect was removed: whether it was the last one the object had.
    [[nodiscard]] bool removed(const FileIdentity& id) {
        const std::lock_guard lock(m_mutex);
        Links& known = m_links[id];
        return ++known.removed == known.most;
    }
    /// The links `id` has left after the walk's removals, when it removed any; nothing otherwise.
    [[nodiscard]] std::optional<uint32_t> left(const FileIdentity& id) {
        const std::lock_guard lock(m_mutex);
        const auto it = m_links.find(id);
        if (it == m_links.end() || it->second.removed == 0) return std::nullopt;
        return it->second.most - std::min(it->second.most, it->second.removed);
    }

private:
    struct Links {
        uint32_t most = 0;
        uint32_t removed = 0;
    };
    std::mutex m_mutex;
    std::unordered_map<FileIdentity, Links, IdentityHash> m_links;
};

/// An entry as its folder's listing gives it: the inode number and type the listing tells are a hint only,
/// never proof.
struct Listed {
    std::string name;
    uint64_t inode = 0;
    unsigned char type = DT_UNKNOWN;
};

bool readEntries(int fd, std::vector<Listed>& out) {
    alignas(struct dirent64) char buffer[16384];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t offset = 0; offset < n;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += record->d_reclen;
            const std::string_view name(record->d_name);
            if (name == "." || name == "..") continue;
            out.push_back({std::string(name), record->d_ino, record->d_type});
        }
    }
}

struct FileBatch;

/// The folders being walked, from the walk's top down; only the deepest kMaxOpenFolders hold a descriptor.
struct Frame {
    UniqueFd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name; // in its parent
    std::vector<Listed> entries;
    size_t next = 0;
    struct statx status {};           // read through its descriptor as it was opened
    uint32_t recorded = kUnrecorded;  // its entry in the recorded contents
    bool sharing = false;             // its file system can share extents between files
    bool births = false;              // its file system records birth times
    bool keeps = false;               // something below it stays, so it stays too
    std::shared_ptr<FileBatch> batch; // its files, being removed on a pool thread
    std::vector<Frame> pending;       // its emptied folders whose files a pool thread still removes
};

enum class Opened { folder, notFolder, gone, otherFileSystem, failed };

/// Opens the folder `name` in `dirFd` without following a link and without entering another file system
/// (a different device, or a mount root such as a bind mount of the same device). `st` receives the status
/// of what was opened, read through its descriptor with kEntryMask.
Opened openFolder(int dirFd, const std::string& name, dev_t dev, Frame& frame, struct statx& st, int& err) {
    struct statx before {};
    if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO,
                &before) != 0) {
        err = errno;
        return err == ENOENT ? Opened::gone : Opened::failed;
    }
    if (!S_ISDIR(before.stx_mode)) return Opened::notFolder;
    if (isMountRoot(before) || deviceOf(before) != dev) return Opened::otherFileSystem;
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        err = errno;
        if (err == ENOENT) return Opened::gone;
        return err == ENOTDIR || err == ELOOP ? Opened::notFolder : Opened::failed;
    }
    // Checked again on what was opened: the entry may have been swapped for a mount meanwhile.
    if (::statx(fd.get(), "", AT_EMPTY_PATH, kEntryMask, &st) != 0) {
        err = errno;
        return Opened::failed;
    }
    if (isMountRoot(st) || deviceOf(st) != dev) return Opened::otherFileSystem;
    frame.sharing = mayShareExtents(fd.get());
    frame.status = st;
    frame.births = (st.stx_mask & STATX_BTIME) != 0;
    frame.fd = std::move(fd);
    frame.dev = dev;
    frame.ino = st.stx_ino;
    frame.name = name;
    return Opened::folder;
}

/// `name` below the folders of `stack`, from the item's own name down.
std::string shownPath(const std::vector<Frame>* stack, const std::string& name) {
    std::string shown;
    if (stack)
        for (const Frame& frame : *stack)
            shown += frame.name + "/";
    return shown + name;
}

std::string otherFileSystemText(const std::vector<Frame>* stack, const std::string& name) {
    return "\u201c" + isolatedName(shownPath(stack, name)) +
           "\u201d is on another file system and was left untouched.";
}

/// What is said of an object that was under an entry's name when the removal took it aside and could not
/// have its name back, because yet another object took the name meanwhile: a failure of the item, so that
/// the user learns where it is.
std::string keptText(const std::vector<Frame>* stack, const std::string& name, const std::string& keptAs) {
    return "Another item was put in place of \u201c" + isolatedName(shownPath(stack, name)) +
           "\u201d while it was being deleted; it was kept beside it as \u201c" + isolatedName(keptAs) +
           "\u201d.";
}

bool hasProtectiveFlags(int fd) {
    int flags = 0; // the kernel writes an int, whatever the ioctl's declared type
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (unsigned(flags) & kProtectiveFlags) != 0;
}

/// Opens a regular file or folder for the flag ioctl; nothing else is opened (a device or a fifo could react
/// to being opened), and a link is not followed.
UniqueFd openForFlags(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return {};
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return {};
    return fd;
}

/// Why removing `name` from the folder `dirFd` was refused with `code`: the administrator's immutable or
/// append-only flag on the entry or on the folder, or a file mounted there from another file system, says so
/// plainly; anything else is the system's text.
Failure refusal(int code, int dirFd, const std::string& name, const std::vector<Frame>* stack) {
    if (code == EBUSY) {
        struct statx st {};
        if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) == 0 &&
            isMountRoot(st))
            return {code, otherFileSystemText(stack, name)};
    }
    if (code == EPERM) {
        if (const UniqueFd entry = openForFlags(dirFd, name.c_str());
            entry && hasProtectiveFlags(entry.get()))
            return {code, "\u201c" + isolatedName(shownPath(stack, name)) +
                              "\u201d is protected by the administrator " +
                              "(immutable or append-only) and was left in place."};
        if (hasProtectiveFlags(dirFd)) {
            return {code, "\u201c" + isolatedName(shownPath(stack, name)) +
                              "\u201d is in a folder protected by the " +
                              "administrator (immutable or append-only) and was left in place."};
        }
    }
    return systemFailure(code);
}

/// Why removing an object taken aside was refused: where it was kept when its name was taken meanwhile (a
/// folder a program filled and replaced), else as refusal says.
Failure removalFailure(int code, const AsideEntry& aside, int dirFd, const std::string& name,
                       const std::vector<Frame>* stack) {
    if (!aside.keptAs().empty()) return {code, keptText(stack, name, aside.keptAs())};
    return refusal(code, dirFd, name, stack);
}

class FolderWalk;

/// The files of one folder, removed on a pool thread by a walk of their own.
struct FileBatch {
    std::shared_ptr<FolderWalk> walk;
    bool done = false;   // read through the pool only
    bool merged = false; // its failures and counts are the walk's
};

/// Walks one folder depth-first with an explicit stack, never following a link and never entering another
/// file system, either removing what it walks or only adding up its allocated bytes. Failures are kept (the
/// first one) and the walk goes on with the rest; what a failure leaves behind stays with its folders.
class FolderWalk {
public:
    enum class Mode { remove, measure };

    FolderWalk(Mode mode, Tally& tally) : m_mode(mode), m_tally(tally) {}

    /// With `remove`: only these entries go, each while it is still the object recorded; the rest stays.
    const RecordedContents* contents = nullptr;
    /// With `measure`: objects with several links already counted.
    IdentitySet* counted = nullptr;

    /// Once true, the walk stops before its next entry with kStopped.
    const std::atomic<bool>* stop = nullptr;

    std::optional<Failure> firstFailure;
    /// With `measure`: the first entry met that is another file system (a mount point, a nested btrfs
    /// subvolume), shown from the walked folder down; it is not entered.
    std::optional<std::string> otherFileSystem;
    /// Entries left in place because they are not the objects recorded, each counted where the walk met it
    /// (what is inside it is not looked at).
    uint64_t leftInPlace = 0;
    /// Of those, the ones only the coarseness of their timestamps kept from proof
    /// (ObjectStamp::withinTickOf).
    uint64_t leftInTick = 0;

    /// Walks the folder `name` of `parentFd`: only while the descriptor opened for it is `item`, and
    /// (removing) takes the folder itself only while its name still leads to it; otherwise kChanged.
    void run(int parentFd, const std::string& name, const Expectation& item) {
        walk(parentFd, name, item);
        finishBatches();
    }

private:
    void walk(int parentFd, const std::string& name, const Expectation& item) {
        struct stat parentSt {};
        if (::fstat(parentFd, &parentSt) != 0) return note(systemFailure(errno));
        Frame top;
        struct statx st {};
        int err = 0;
        switch (openFolder(parentFd, name, parentSt.st_dev, top, st, err)) {
        case Opened::gone:
            return note({kGone, {}});
        case Opened::notFolder:
            return note({kChanged, Deleter::changedText});
        case Opened::otherFileSystem:
            return note({EXDEV, otherFileSystemText(nullptr, name)});
        case Opened::failed:
            return note(systemFailure(err));
        case Opened::folder:
            break;
        }
        if (!item.matches(st)) return note({kChanged, Deleter::changedText});
        if (contents) top.recorded = 0;
        if (!readEntries(top.fd.get(), top.entries)) return note(systemFailure(errno));
        handOffFiles(top);
        m_stack.push_back(std::move(top));

        while (!m_stack.empty()) {
            Frame& current = m_stack.back();
            if (current.next < current.entries.size()) {
                if (stop && stop->load(std::memory_order_relaxed))
                    return note({kStopped, Deleter::stoppedText});
                const Listed entry = std::move(current.entries[current.next++]);
                m_tally.step();
                if (!removeAsListed(current, entry)) visit(current, entry.name);
                continue;
            }
            current.entries = {};
            settlePending(current);
            Frame done = std::move(current);
            m_stack.pop_back();
            if (m_stack.empty()) {
                awaitBatch(done);
                return leaveTop(parentFd, std::move(done), item);
            }
            Frame& parent = m_stack.back();
            if (!parent.fd) {
                UniqueFd up(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                struct stat upSt {};
                if (!up || ::fstat(up.get(), &upSt) != 0 || upSt.st_dev != parent.dev ||
                    upSt.st_ino != parent.ino)
                    return note({ESTALE, "The folder was moved while it was being processed"});
                parent.fd = std::move(up);
            }
            done.fd.reset();
            if (m_mode == Mode::measure) continue;
            // Its files still going on a pool thread: it goes once they are gone, as its parent is left.
            if (done.batch && !m_pool->isDone(&done.batch->done)) {
                parent.pending.push_back(std::move(done));
                continue;
            }
            merge(done);
            finishFolder(parent, done);
        }
    }

    /// Removes the emptied folder `done` from `parent`, or keeps both when something below it stays.
    void finishFolder(Frame& parent, const Frame& done) {
        if (done.keeps) {
            parent.keeps = true;
            return;
        }
        removeFolder(parent, done);
    }

    /// Hands the files of `frame` (by its listing) to a pool thread, where that is worth it and the files can
    /// be proven one by one without the walk: with a record to prove them against and birth times, which
    /// neither the other threads' removals nor the renames aside move.
    void handOffFiles(Frame& frame) {
        if (m_mode != Mode::remove || m_worker || !contents || !frame.births ||
            frame.entries.size() < kFilesPerBatch)
            return;
        const auto isFile = [](const Listed& entry) {
            return entry.type != DT_DIR && entry.type != DT_UNKNOWN;
        };
        const auto files = size_t(std::count_if(frame.entries.begin(), frame.entries.end(), isFile));
        if (files < kFilesPerBatch) return;
        if (!m_pool) {
            if (m_threads == 0) m_threads = RemovalPool::usefulThreads();
            if (m_threads < 2) return;
            m_pool = std::make_unique<RemovalPool>(m_threads);
            m_threads = unsigned(m_pool->threads());
            if (m_threads == 0) {
                m_pool.reset();
                m_threads = 1; // none to be had: this walk removes them itself, as on one processor
                return;
            }
        }
        UniqueFd fd(::fcntl(frame.fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!fd) return;
        while (!m_pool->waitForFewer(m_threads * kBatchesPerThread, Deleter::progressInterval))
            m_tally.tell();
        // Those taken already hold nothing the walk needs.
        while (!m_batches.empty() && m_batches.front()->merged)
            m_batches.pop_front();

        auto worker = std::make_shared<FolderWalk>(Mode::remove, m_tally);
        worker->contents = contents;
        worker->stop = stop;
        worker->m_worker = true;
        worker->m_links = m_links;
        // The folders above, by name only: for the texts that name an entry from the item down.
        for (const Frame& above : m_stack) {
            worker->m_stack.emplace_back();
            worker->m_stack.back().name = above.name;
        }
        Frame own;
        own.fd = std::move(fd);
        own.dev = frame.dev;
        own.ino = frame.ino;
        own.name = frame.name;
        own.recorded = frame.recorded;
        own.sharing = frame.sharing;
        own.births = frame.births;
        std::vector<Listed> rest;
        rest.reserve(frame.entries.size() - files);
        for (Listed& entry : frame.entries)
            (isFile(entry) ? own.entries : rest).push_back(std::move(entry));
        frame.entries = std::move(rest);
        worker->m_stack.push_back(std::move(own));

        frame.batch = std::make_shared<FileBatch>();
        frame.batch->walk = std::move(worker);
        m_batches.push_back(frame.batch);
        m_pool->submit([batch = frame.batch.get()] { batch->walk->removeFiles(); }, &frame.batch->done);
    }

    /// On a pool thread: removes the entries of the walk's one folder, each as the walk would.
    void removeFiles() {
        Frame& folder = m_stack.back();
        try {
            for (const Listed& entry : folder.entries) {
                if (stop && stop->load(std::memory_order_relaxed)) {
                    note({kStopped, Deleter::stoppedText});
                    folder.keeps = true;
                    break;
                }
                if (!removeAsListed(folder, entry)) visit(folder, entry.name);
            }
        } catch (const std::bad_alloc&) { // as on the caller's thread: the item fails, the rest goes on
            note(systemFailure(ENOMEM));
            folder.keeps = true;
        } catch (const std::exception& error) {
            note({0, error.what()});
            folder.keeps = true;
        }
        folder.entries = {};
        folder.fd.reset();
    }

    /// Waits for the batch of `frame`, if any, telling progress meanwhile; its failures and counts become
    /// the walk's.
    void awaitBatch(Frame& frame) {
        if (!frame.batch) return;
        while (!m_pool->waitFor(&frame.batch->done, Deleter::progressInterval))
            m_tally.tell();
        merge(frame);
    }

    /// Takes the outcome of the finished batch of `frame`.
    void merge(Frame& frame) {
        if (!frame.batch) return;
        if (mergeCounts(*frame.batch) && frame.batch->walk->m_stack.back().keeps) frame.keeps = true;
        frame.batch->walk.reset();
        frame.batch.reset();
    }

    /// Takes the failures and counts of the finished `batch`, once: whether it had not been taken.
    bool mergeCounts(FileBatch& batch) {
        if (batch.merged) return false;
        batch.merged = true;
        const FolderWalk& worker = *batch.walk;
        if (worker.firstFailure) note(*worker.firstFailure);
        leftInPlace += worker.leftInPlace;
        leftInTick += worker.leftInTick;
        return true;
    }

    /// Removes the folders of `folder` that waited for their files.
    void settlePending(Frame& folder) {
        for (Frame& child : folder.pending) {
            awaitBatch(child);
            finishFolder(folder, child);
        }
        folder.pending.clear();
    }

    /// Once the walk ended, however: every batch finished and its outcome taken.
    void finishBatches() {
        if (!m_pool) return;
        for (const std::shared_ptr<FileBatch>& batch : m_batches) {
            while (!m_pool->waitFor(&batch->done, Deleter::progressInterval))
                m_tally.tell();
            if (batch->walk) (void)mergeCounts(*batch);
        }
        m_batches.clear();
        m_pool.reset();
    }

    void note(Failure failure) {
        if (!firstFailure) firstFailure = std::move(failure);
    }

    void noteOtherFileSystem(const std::string& name) {
        if (!otherFileSystem) otherFileSystem = shownPath(&m_stack, name);
    }

    /// Leaves `name` in place: what holds it stays too.
    void keep(Frame& folder, bool isNew) {
        folder.keeps = true;
        if (isNew) ++leftInPlace;
    }

    /// Whether the entry `st`, met in the recorded folder `folder` as `name`, is the one recorded there: the
    /// recorded entry's index, or kUnrecorded (`inTick` set when only its timestamp's tick stood in the way).
    [[nodiscard]] uint32_t recordedAs(uint32_t folder, const std::string& name, const struct statx& st,
                                      bool& inTick) const {
        inTick = false;
        const std::optional<uint32_t> index = contents->find(folder, name);
        if (!index) return kUnrecorded;
        const RecordedContents::Entry& recorded = contents->entry(*index);
        // An entry recorded without an inode number cannot be proven to be the one seen.
        if (recorded.inode == 0 || recorded.inode != st.stx_ino || deviceOf(st) != contents->device() ||
            !isOfKind(st.stx_mode, recorded.kind))
            return kUnrecorded;
        // Its inode number may have been freed and given to a newer object since: only one that existed
        // before the tree last read this entry's own folder is the one recorded there.
        const std::optional<std::chrono::system_clock::time_point> reading = contents->readingOf(folder);
        if (!reading) return kUnrecorded;
        if (!ObjectStamp::existedBefore(st, *reading) && !isOwnUnlinkOf(st)) {
            inTick = ObjectStamp::fromStatx(st).withinTickOf(*reading);
            return kUnrecorded;
        }
        return *index;
    }

    /// Whether `st` is an object proven in this walk of which the walk itself removed a link: that changed
    /// its ctime, which stands in for a birth time where a file system keeps none. The inode number cannot
    /// have been freed and given again while links of it remain, which the link count tells.
    [[nodiscard]] bool isOwnUnlinkOf(const struct statx& st) const {
        const std::optional<uint32_t> left = m_links->left({deviceOf(st), st.stx_ino});
        return left && *left == st.stx_nlink;
    }

    /// Removes a non-folder that the listing shows as the entry recorded under its name (or, without a
    /// record, any non-folder), where the file system records birth times: it is taken aside first and
    /// checked there, which a rename cannot disturb (a birth time, unlike a change time, does not move).
    /// This spares the check under its own name. False, with nothing done, where the listing cannot tell;
    /// the entry is then visited.
    bool removeAsListed(Frame& folder, const Listed& entry) {
        if (m_mode != Mode::remove || !folder.births || entry.type == DT_DIR || entry.type == DT_UNKNOWN)
            return false;
        if (contents) {
            const std::optional<uint32_t> index = contents->find(folder.recorded, entry.name);
            if (!index || contents->entry(*index).inode != entry.inode ||
                contents->entry(*index).kind == ItemKind::folder)
                return false;
        }
        const int fd = folder.fd.get();
        DeletionSeam::reach(fd, entry.name);
        AsideEntry aside;
        switch (aside.take(fd, entry.name, nullptr, kEntryMask)) {
        case AsideEntry::Taken::aside:
            break;
        case AsideEntry::Taken::gone:
            return true;
        case AsideEntry::Taken::other: // not with nothing to compare
        case AsideEntry::Taken::failed:
            note(refusal(aside.error(), fd, entry.name, &m_stack));
            keep(folder, false);
            return true;
        }
        const struct statx& st = aside.status();
        if (S_ISDIR(st.stx_mode) || !(st.stx_mask & STATX_BTIME)) {
            // Not what the listing said: examined again under its name, as any entry.
            aside.giveBack();
            if (!aside.keptAs().empty()) {
                note({0, keptText(&m_stack, entry.name, aside.keptAs())});
                keep(folder, true);
                return true;
            }
            return false;
        }
        if (isMountRoot(st) || deviceOf(st) != folder.dev) {
            aside.giveBack();
            note({EXDEV, otherFileSystemText(&m_stack, entry.name)});
            keep(folder, false);
            return true;
        }
        if (contents) {
            bool inTick = false;
            if (recordedAs(folder.recorded, entry.name, st, inTick) == kUnrecorded) {
                aside.giveBack();
                if (!aside.keptAs().empty()) note({0, keptText(&m_stack, entry.name, aside.keptAs())});
                if (inTick) ++leftInTick;
                keep(folder, true);
                return true;
            }
        }
        removeAside(folder, entry.name, aside);
        return true;
    }

    void visit(Frame& folder, const std::string& name) {
        struct statx st {};
        if (::statx(folder.fd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryMask, &st) !=
            0) {
            if (errno == ENOENT) return;
            note(systemFailure(errno));
            return keep(folder, false);
        }
        if (isMountRoot(st) || deviceOf(st) != folder.dev) {
            if (m_mode == Mode::measure) return noteOtherFileSystem(name);
            note({EXDEV, otherFileSystemText(&m_stack, name)});
            return keep(folder, false);
        }
        uint32_t recorded = kUnrecorded;
        if (m_mode == Mode::remove && contents) {
            bool inTick = false;
            recorded = recordedAs(folder.recorded, name, st, inTick);
            if (recorded == kUnrecorded) {
                if (inTick) ++leftInTick;
                return keep(folder, true);
            }
        }
        // A folder where the listing showed a file is no entry the record proves: a pool thread leaves it.
        if (S_ISDIR(st.stx_mode) && m_worker) return keep(folder, true);
        if (S_ISDIR(st.stx_mode)) return enter(folder, name, recorded);
        if (m_mode == Mode::measure) return count(st);
        removeEntry(folder, name, st);
    }

    void enter(Frame& folder, const std::string& name, uint32_t recorded) {
        Frame frame;
        struct statx st {};
        int err = 0;
        switch (openFolder(folder.fd.get(), name, folder.dev, frame, st, err)) {
        case Opened::gone:
            return;
        case Opened::notFolder: // replaced since it was examined
            if (m_mode == Mode::measure) return;
            if (contents) return keep(folder, true);
            if (struct statx now{}; ::statx(folder.fd.get(), name.c_str(),
                                            AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryMask, &now) == 0)
                removeEntry(folder, name, now);
            return;
        case Opened::otherFileSystem:
            if (m_mode == Mode::measure) return noteOtherFileSystem(name);
            note({EXDEV, otherFileSystemText(&m_stack, name)});
            return keep(folder, false);
        case Opened::failed:
            note(systemFailure(err));
            return keep(folder, false);
        case Opened::folder:
            break;
        }
        if (bool inTick = false; contents && recorded != kUnrecorded &&
                                 recordedAs(folder.recorded, name, st, inTick) != recorded) {
            if (inTick) ++leftInTick;
            return keep(folder, true);
        }
        frame.recorded = recorded;
        if (!readEntries(frame.fd.get(), frame.entries)) {
            note(systemFailure(errno));
            return keep(folder, false);
        }
        handOffFiles(frame);
        m_stack.push_back(std::move(frame));
        if (m_stack.size() > kMaxOpenFolders) m_stack[m_stack.size() - 1 - kMaxOpenFolders].fd.reset();
    }

    /// Unlinks a non-folder whose status `st` was just read, once it is aside and still that object; its
    /// blocks count when this was its last link.
    void removeEntry(Frame& folder, const std::string& name, const struct statx& st) {
        DeletionSeam::reach(folder.fd.get(), name);
        AsideEntry aside;
        if (!takeAside(folder, name, st, aside)) return;
        removeAside(folder, name, aside);
    }

    /// Unlinks the non-folder `name` of `folder`, aside and proven; its blocks count when this was its last
    /// link, or the last of the links the walk saw, on whichever thread that went.
    void removeAside(Frame& folder, const std::string& name, AsideEntry& aside) {
        const int fd = folder.fd.get();
        const struct statx now = aside.status();
        const bool several = now.stx_nlink > 1;
        const FileIdentity id{deviceOf(now), now.stx_ino};
        const uint64_t freed = bytesFreedByRemoving(fd, aside.privateName().c_str(), now, folder.sharing);
        if (several) m_links->expect(id, now.stx_nlink);
        if (const int err = aside.remove(0); err == 0) {
            if (!several || m_links->removed(id)) m_tally.add(freed);
        } else if (err != ENOENT) {
            note(removalFailure(err, aside, fd, name, &m_stack));
            keep(folder, false);
        }
    }

    /// Removes the emptied folder `done` from `parent`, once it is aside and still the folder walked.
    void removeFolder(Frame& parent, const Frame& done) {
        DeletionSeam::reach(parent.fd.get(), done.name);
        AsideEntry aside;
        if (!takeAside(parent, done.name, done.status, aside)) return;
        if (const int err = aside.remove(AT_REMOVEDIR); err != 0 && err != ENOENT) {
            note(removalFailure(err, aside, parent.fd.get(), done.name, &m_stack));
            parent.keeps = true;
        }
    }

    /// Takes `name` of `folder` aside while it is the object `examined`. Anything else under the name stays
    /// (with what holds it), as an object the tree did not record.
    bool takeAside(Frame& folder, const std::string& name, const struct statx& examined, AsideEntry& aside) {
        switch (aside.take(folder.fd.get(), name, &examined, kEntryMask)) {
        case AsideEntry::Taken::aside:
            return true;
        case AsideEntry::Taken::gone:
            return false;
        case AsideEntry::Taken::other:
            if (!aside.keptAs().empty()) note({0, keptText(&m_stack, name, aside.keptAs())});
            keep(folder, true);
            return false;
        case AsideEntry::Taken::failed:
            note(refusal(aside.error(), folder.fd.get(), name, &m_stack));
            keep(folder, false);
            return false;
        }
        return false;
    }

    void count(const struct statx& st) {
        if (st.stx_nlink > 1 && counted && !counted->insert({deviceOf(st), st.stx_ino}).second) return;
        m_tally.add(allocatedBytes(st));
    }

    void leaveTop(int parentFd, Frame done, const Expectation& item) {
        if (m_mode == Mode::measure || done.keeps) return;
        done.fd.reset();
        if (item.any() && !item.stillMatches(done.status)) return note({kChanged, Deleter::changedText});
        DeletionSeam::reach(parentFd, done.name);
        AsideEntry aside;
        switch (aside.take(parentFd, done.name, &done.status, kEntryMask)) {
        case AsideEntry::Taken::aside:
            break;
        case AsideEntry::Taken::gone:
            return;
        case AsideEntry::Taken::other:
            return note(aside.keptAs().empty() ? Failure{kChanged, Deleter::changedText}
                                               : Failure{0, keptText(nullptr, done.name, aside.keptAs())});
        case AsideEntry::Taken::failed:
            return note(refusal(aside.error(), parentFd, done.name, &m_stack));
        }
        if (const int err = aside.remove(AT_REMOVEDIR); err != 0 && err != ENOENT)
            note(removalFailure(err, aside, parentFd, done.name, &m_stack));
    }

    Mode m_mode;
    Tally& m_tally;
    std::vector<Frame> m_stack;
    LinkBook m_ownLinks;
    LinkBook* m_links = &m_ownLinks;                  // a pool thread's walk shares its owner's
    bool m_worker = false;                            // the walk of a batch, on a pool thread
    unsigned m_threads = 0;                           // of the pool, once asked
    std::deque<std::shared_ptr<FileBatch>> m_batches; // handed off, oldest first, until taken
    // Last, so that it is gone first: its threads end before anything they use.
    std::unique_ptr<RemovalPool> m_pool;
};

/// The folder an item is in, open for *at calls, and the path it was reached by.
struct ItemFolder {
    UniqueFd fd;
    std::string path; ///< with a folder chain: the path verified; otherwise empty
};

/// The absolute path of the folder open as `fd`, as the kernel knows it; `given` where it cannot tell.
std::string canonicalPath(int fd, const std::string& given) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
    if (n > 0 && size_t(n) < sizeof link && link[0] == '/') return std::string(link, size_t(n));
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(given.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : given;
}

/// Opens the item's folder. With a folder chain, from the scanned folder down one component at a time,
/// following no link, each folder checked against the chain: a difference is kChanged, a folder gone is
/// kGone. Without one, by the path's text.
std::optional<Failure> openItemFolder(const DeletionItem& item, const ItemPath& parts, ItemFolder& out) {
    if (item.folderChain.empty()) {
        out.fd = parts.openParent();
        if (!out.fd) {
            const int err = errno;
            return err == ENOENT || err == ENOTDIR ? Failure{kGone, {}} : systemFailure(err);
        }
        return std::nullopt;
    }
    std::string_view top = item.scannedFolder;
    while (top.size() > 1 && top.back() == '/')
        top.remove_suffix(1);
    std::string_view below = parts.parent;
    if (!top.starts_with('/') || !below.starts_with(top)) return systemFailure(EINVAL);
    below.remove_prefix(top.size());
    if (!below.empty() && !below.starts_with('/') && top != "/") return systemFailure(EINVAL);

    std::vector<std::string> names;
    for (size_t at = 0; at < below.size();) {
        const size_t slash = std::min(below.find('/', at), below.size());
        const std::string_view name = below.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") return systemFailure(EINVAL);
        names.emplace_back(name);
    }
    if (names.size() + 1 != item.folderChain.size()) return systemFailure(EINVAL);

    const auto isChainFolder = [&](int fd, size_t level) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == item.folderChain[level].device &&
               st.st_ino == item.folderChain[level].inode;
    };
    // The scanned folder itself is not reached through a link either: moved away with a link left in its
    // place, it is still the folder recorded, but no longer where the tree says it is.
    UniqueFd fd = LongPath::openAt(AT_FDCWD, std::string(top).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) {
        const int err = errno;
        // A link (refused as not a folder under O_DIRECTORY) or a file in its place is another object.
        if (err == ELOOP || err == ENOTDIR) return Failure{kChanged, Deleter::changedText};
        return err == ENOENT ? Failure{kGone, {}} : systemFailure(err);
    }
    if (!isChainFolder(fd.get(), 0)) return Failure{kChanged, Deleter::changedText};
    std::string path = canonicalPath(fd.get(), std::string(top));
    for (size_t level = 0; level < names.size(); ++level) {
        UniqueFd next(
            ::openat(fd.get(), names[level].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int err = errno;
            // A link or a file in a folder's place is another object, not a missing one.
            if (err == ELOOP || err == ENOTDIR) return Failure{kChanged, Deleter::changedText};
            return err == ENOENT ? Failure{kGone, {}} : systemFailure(err);
        }
        if (!isChainFolder(next.get(), level + 1)) return Failure{kChanged, Deleter::changedText};
        fd = std::move(next);
        path += (path == "/" ? "" : "/") + names[level];
    }
    out.fd = std::move(fd);
    out.path = std::move(path);
    return std::nullopt;
}

/// One item, its freed bytes added to `tally`: what became of it and, unless it is gone, the error text.
/// `counted` holds the objects with several links already counted as moved to the Trash in this run.
DeletionOutcome deleteOne(const DeletionItem& item, DeletionMode mode, const Trash& trash, Tally& tally,
                          IdentitySet& counted) {
    DeletionOutcome outcome{item.path, std::nullopt, DeletionResult::removed};
    const auto finish = [&](DeletionResult result, std::optional<std::string> error = std::nullopt) {
        outcome.result = result;
        outcome.error = std::move(error);
        outcome.freedBytes = tally.bytes();
        return outcome;
    };
    const auto fail = [&](Failure failure) {
        if (failure.code == kGone) return finish(DeletionResult::notThere);
        if (failure.code == kChanged) return finish(DeletionResult::changed, Deleter::changedText);
        if (failure.systemText) outcome.errorNumber = failure.code;
        return finish(DeletionResult::failed, std::move(failure.text));
    };
    // Examined through its folder, so that a path longer than the kernel takes at once is no obstacle.
    const auto parts = ItemPath::split(item.path);
    if (!parts) return fail(systemFailure(EINVAL));
    ItemFolder folder;
    if (std::optional<Failure> failure = openItemFolder(item, *parts, folder))
        return fail(std::move(*failure));
    const int parentFd = folder.fd.get();
    const Expectation expected{item.identity, item.kind, item.stamp};
    struct statx st {};
    if (::statx(parentFd, parts->name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryMask, &st) != 0) {
        // Only an item that is really not there counts as done; one that cannot be examined is not.
        if (errno == ENOENT || errno == ENOTDIR) return finish(DeletionResult::notThere);
        return fail(systemFailure(errno));
    }
    if (!expected.matches(st)) return finish(DeletionResult::changed, Deleter::changedText);

    if (mode == DeletionMode::moveToTrash) {
        // A rename would carry another file system along into the Trash, still mounted there, where emptying
        // the Trash can delete it: such a folder is not moved at all.
        if (S_ISDIR(st.stx_mode)) {
            static const Deleter::ItemProgress noProgress;
            Tally scratch(0, noProgress);
            FolderWalk look(FolderWalk::Mode::measure, scratch);
            look.run(parentFd, parts->name, expected);
            if (look.otherFileSystem)
                return finish(DeletionResult::failed,
                              "\u201c" + isolatedName(*look.otherFileSystem) +
                                  "\u201d is another file system and can't go to the Trash with its folder. "
                                  "Empty the Waste bin for good to delete the rest.");
        }
        Trash::Entry moved;
        try {
            moved = folder.path.empty() ? trash.moveToTrash(item.path, item.identity, item.kind, item.stamp)
                                        : trash.moveToTrash(parentFd, folder.path, parts->name, item.identity,
                                                            item.kind, item.stamp);
        } catch (const Trash::Changed& changed) {
            if (!changed.keptAs().empty())
                return finish(DeletionResult::failed, keptText(nullptr, parts->name, changed.keptAs()));
            return finish(DeletionResult::changed, Deleter::changedText);
        } catch (const Trash::Error& error) {
            if (error.errorNumber() == ENOENT) return finish(DeletionResult::notThere);
            // A move refused by the administrator's flags says so, as a permanent deletion would.
            if (error.errorNumber() == EPERM) return fail(refusal(EPERM, parentFd, parts->name, nullptr));
            // With an error number, the text is the system's for it.
            outcome.errorNumber = error.errorNumber();
            return finish(DeletionResult::failed, error.what());
        }
        // What moved, as it lies in the Trash now.
        if (const auto inTrash = ItemPath::split(moved.file)) {
            const UniqueFd files = inTrash->openParent();
            struct statx now {};
            if (files && ::statx(files.get(), inTrash->name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                 kEntryMask, &now) == 0) {
                FolderWalk measure(FolderWalk::Mode::measure, tally);
                measure.counted = &counted;
                if (S_ISDIR(now.stx_mode))
                    measure.run(files.get(), inTrash->name, {});
                else if (now.stx_nlink <= 1 || counted.insert({deviceOf(now), now.stx_ino}).second)
                    tally.add(allocatedBytes(now));
            }
        }
        return finish(DeletionResult::movedToTrash);
    }

    // The immutable and append-only flags are the administrator's protection: a refusal they cause stands.
    // A protected item, or one in a protected folder, cannot go: find out before its contents are removed.
    const UniqueFd flagged = openForFlags(parentFd, parts->name.c_str());
    if ((flagged && hasProtectiveFlags(flagged.get())) || hasProtectiveFlags(parentFd))
        return fail(refusal(EPERM, parentFd, parts->name, nullptr));
    if (!S_ISDIR(st.stx_mode)) {
        DeletionSeam::reach(parentFd, parts->name);
        AsideEntry aside;
        switch (aside.take(parentFd, parts->name, &st, kEntryMask)) {
        case AsideEntry::Taken::aside:
            break;
        case AsideEntry::Taken::gone:
            return finish(DeletionResult::notThere);
        case AsideEntry::Taken::other:
            if (!aside.keptAs().empty())
                return finish(DeletionResult::failed, keptText(nullptr, parts->name, aside.keptAs()));
            return finish(DeletionResult::changed, Deleter::changedText);
        case AsideEntry::Taken::failed:
            return fail(refusal(aside.error(), parentFd, parts->name, nullptr));
        }
        // Read on the object aside: what a program renames onto the name meanwhile is not what is measured.
        const struct statx& now = aside.status();
        const uint64_t freed =
            now.stx_nlink <= 1
                ? bytesFreedByRemoving(parentFd, aside.privateName().c_str(), now, mayShareExtents(parentFd))
                : 0;
        if (const int err = aside.remove(0); err != 0)
            return fail(err == ENOENT ? Failure{kGone, {}}
                                      : removalFailure(err, aside, parentFd, parts->name, nullptr));
        tally.add(freed);
        return finish(DeletionResult::removed);
    }
    FolderWalk removal(FolderWalk::Mode::remove, tally);
    removal.contents = item.contents.get();
    removal.stop = item.stopRequested.get();
    removal.run(parentFd, parts->name, expected);
    outcome.leftInPlace = removal.leftInPlace;
    outcome.leftInTick = removal.leftInTick;
    if (removal.firstFailure) return fail(std::move(*removal.firstFailure));
    return finish(DeletionResult::removed);
}

} // namespace

std::vector<DeletionOutcome> Deleter::deleteItems(const std::vector<std::string>& paths, DeletionMode mode,
                                                  const ItemFinished& onItemFinished) {
    return deleteItems(paths, mode, onItemFinished, Trash::forCurrentUser());
}

std::vector<DeletionOutcome> Deleter::deleteItems(const std::vector<std::string>& paths, DeletionMode mode,
                                                  const ItemFinished& onItemFinished, const Trash& trash) {
    std::vector<DeletionItem> items;
    items.reserve(paths.size());
    for (const std::string& path : paths)
        items.push_back({path, std::nullopt});
    return deleteItems(items, mode, onItemFinished, trash);
}

std::vector<DeletionOutcome> Deleter::deleteItems(const std::vector<DeletionItem>& items, DeletionMode mode,
                                                  const ItemFinished& onItemFinished,
                                                  const ItemProgress& onProgress) {
    return deleteItems(items, mode, onItemFinished, Trash::forCurrentUser(), onProgress);
}

std::vector<DeletionOutcome> Deleter::deleteItems(const std::vector<DeletionItem>& items, DeletionMode mode,
                                                  const ItemFinished& onItemFinished, const Trash& trash,
                                                  const ItemProgress& onProgress) {
    std::vector<DeletionOutcome> outcomes;
    outcomes.reserve(items.size());
    IdentitySet counted;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].stopRequested && items[i].stopRequested->load()) break;
        DeletionOutcome outcome{items[i].path, std::nullopt, DeletionResult::removed};
        Tally tally(i, onProgress);
        try {
            outcome = deleteOne(items[i], mode, trash, tally, counted);
        } catch (const std::bad_alloc&) { // memory exhaustion: the item fails, the run goes on
            outcome = {items[i].path, errnoText(ENOMEM), DeletionResult::failed};
            outcome.errorNumber = ENOMEM;
            outcome.freedBytes = tally.bytes();
        } catch (const std::exception& error) {
            outcome = {items[i].path, error.what(), DeletionResult::failed};
            outcome.freedBytes = tally.bytes();
        }
        if (onItemFinished) onItemFinished(i + 1, outcome);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace hv
