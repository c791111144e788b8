#include "delete/Deleter.h"

#include "base/ErrnoText.h"
#include "base/UniqueFd.h"
#include "delete/ItemPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

namespace hv {

namespace {

// Set by the administrator to forbid changes; a deletion never clears them.
constexpr unsigned kProtectiveFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;
// Folders deeper than this below the walk's top have their descriptors closed and are reopened through ".."
// on the way back, so a deep tree needs neither deep recursion nor one descriptor per level.
constexpr size_t kMaxOpenFolders = 64;

struct Failure {
    int code;
    std::string text;
};

// Failure codes that are no errno: the item is another object than the one expected, or it went away
// before it could be removed. Nothing of the item was removed in either case.
constexpr int kChanged = -1;
constexpr int kGone = -2;

Failure systemFailure(int code) {
    return {code, errnoText(code)};
}

dev_t deviceOf(const struct statx& st) {
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

bool isMountRoot(const struct statx& st) {
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool isObject(const struct statx& st, const FileIdentity& identity, ItemKind kind) {
    return deviceOf(st) == identity.device && st.stx_ino == identity.inode && isOfKind(st.stx_mode, kind);
}

struct Entry {
    std::string name;
    unsigned char type; // DT_* from the listing; DT_UNKNOWN where the file system does not say
};

bool readEntries(int fd, std::vector<Entry>& out) {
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
            out.push_back({std::string(name), record->d_type});
        }
    }
}

/// The folders being walked, from the walk's top down; only the deepest kMaxOpenFolders hold a descriptor.
struct Frame {
    UniqueFd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name; // in its parent
    std::vector<Entry> entries;
    size_t next = 0;
};

enum class Opened { folder, notFolder, gone, otherFileSystem, failed };

/// Opens the folder `name` in `dirFd` without following a link and without entering another file system
/// (a different device, or a mount root such as a bind mount of the same device).
Opened openFolder(int dirFd, const std::string& name, dev_t dev, Frame& frame, int& err) {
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
    struct statx st {};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO, &st) != 0) {
        err = errno;
        return Opened::failed;
    }
    if (isMountRoot(st) || deviceOf(st) != dev) return Opened::otherFileSystem;
    frame.fd = std::move(fd);
    frame.dev = dev;
    frame.ino = st.stx_ino;
    frame.name = name;
    return Opened::folder;
}

/// Receives the steps of a walk. Folders arrive before (enterFolder) and after (leaveFolder) their entries.
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    /// The folders open above the current step (set by walkFolder), to name an entry in a message.
    const std::vector<Frame>* frames = nullptr;
    virtual void enterFolder(int /*fd*/) {}
    virtual void leaveFolder(int /*parentFd*/, const std::string& /*name*/) {}
    /// An entry that is not a folder to enter (file, link, device, ...).
    virtual void other(int /*dirFd*/, const std::string& /*name*/, unsigned char /*type*/) {}
    virtual void failed(int /*code*/, std::string /*text*/) {}
};

/// `name` below the folders of `stack`, from the item's own name down.
std::string shownPath(const std::vector<Frame>* stack, const std::string& name) {
    std::string shown;
    if (stack)
        for (const Frame& frame : *stack)
            shown += frame.name + "/";
    return shown + name;
}

std::string otherFileSystemText(const std::vector<Frame>* stack, const std::string& name) {
    return "\u201c" + shownPath(stack, name) + "\u201d is on another file system and was left untouched";
}

/// Walks the folder `name` in `parentFd` depth-first with an explicit stack, never following a link and never
/// entering another file system (reported to the visitor as failed, EXDEV). Listing failures are reported and
/// the folder's entries skipped; the walk goes on with the rest. With `expected`, the folder is walked only
/// when the descriptor opened for it is that object, and left (leaveFolder) only while its name still leads
/// to it; otherwise the visitor is told kChanged.
void walkFolder(int parentFd, const std::string& name, WalkVisitor& visitor,
                const std::optional<FileIdentity>& expected = std::nullopt) {
    struct stat parentSt {};
    if (::fstat(parentFd, &parentSt) != 0) return visitor.failed(errno, errnoText(errno));
    std::vector<Frame> stack;
    visitor.frames = &stack;
    int err = 0;

    auto enter = [&](int dirFd, const std::string& entryName, dev_t dev, unsigned char type) {
        Frame frame;
        switch (openFolder(dirFd, entryName, dev, frame, err)) {
        case Opened::gone:
            return;
        case Opened::notFolder:
            return visitor.other(dirFd, entryName,
                                 type == DT_DIR ? static_cast<unsigned char>(DT_UNKNOWN) : type);
        case Opened::otherFileSystem:
            return visitor.failed(EXDEV, otherFileSystemText(&stack, entryName));
        case Opened::failed:
            return visitor.failed(err, errnoText(err));
        case Opened::folder:
            break;
        }
        if (stack.empty() && expected && (frame.dev != expected->device || frame.ino != expected->inode))
            return visitor.failed(kChanged, Deleter::changedText);
        visitor.enterFolder(frame.fd.get());
        if (!readEntries(frame.fd.get(), frame.entries)) return visitor.failed(errno, errnoText(errno));
        stack.push_back(std::move(frame));
        if (stack.size() > kMaxOpenFolders) stack[stack.size() - 1 - kMaxOpenFolders].fd.reset();
    };

    enter(parentFd, name, parentSt.st_dev, DT_DIR);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.entries.size()) {
            const Entry entry = std::move(top.entries[top.next++]);
            if (entry.type == DT_DIR || entry.type == DT_UNKNOWN)
                enter(top.fd.get(), entry.name, top.dev, entry.type);
            else
                visitor.other(top.fd.get(), entry.name, entry.type);
            continue;
        }
        top.entries = {};
        Frame done = std::move(top);
        stack.pop_back();
        if (stack.empty()) {
            done.fd.reset();
            struct statx now {};
            if (expected && (::statx(parentFd, done.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                     STATX_TYPE | STATX_INO, &now) != 0 ||
                             deviceOf(now) != done.dev || now.stx_ino != done.ino))
                return visitor.failed(kChanged, Deleter::changedText);
            visitor.leaveFolder(parentFd, done.name);
            break;
        }
        Frame& parent = stack.back();
        if (!parent.fd) {
            UniqueFd up(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat st {};
            if (!up || ::fstat(up.get(), &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino)
                return visitor.failed(ESTALE, "The folder was moved while it was being processed");
            parent.fd = std::move(up);
        }
        done.fd.reset();
        visitor.leaveFolder(parent.fd.get(), done.name);
    }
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
            return {code, "\u201c" + shownPath(stack, name) + "\u201d is protected by the administrator " +
                              "(immutable or append-only) and was left in place"};
        if (hasProtectiveFlags(dirFd)) {
            return {code, "\u201c" + shownPath(stack, name) + "\u201d is in a folder protected by the " +
                              "administrator (immutable or append-only) and was left in place"};
        }
    }
    return systemFailure(code);
}

/// Removes everything it is shown; keeps the first failure.
class Remover final : public WalkVisitor {
public:
    std::optional<Failure> firstFailure;

    void leaveFolder(int parentFd, const std::string& name) override {
        if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            note(refusal(errno, parentFd, name, frames));
    }
    void other(int dirFd, const std::string& name, unsigned char) override {
        if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
            note(refusal(errno, dirFd, name, frames));
    }
    void failed(int code, std::string text) override { note({code, std::move(text)}); }

private:
    void note(Failure failure) {
        if (!firstFailure) firstFailure = std::move(failure);
    }
};

/// One removal attempt of the entry `name` of the folder `parentFd`, with all its contents; `st` is its
/// status, already checked against `identity` when there is one. Empty when the item is gone; kGone when
/// it went before this could remove it, kChanged when a folder turned out to be another object.
std::optional<Failure> removeItem(int parentFd, const std::string& name, const struct statx& st,
                                  const std::optional<FileIdentity>& identity) {
    // A protected item, or one in a protected folder, cannot go: find out before its contents are removed.
    const UniqueFd item = openForFlags(parentFd, name.c_str());
    if ((item && hasProtectiveFlags(item.get())) || hasProtectiveFlags(parentFd))
        return refusal(EPERM, parentFd, name, nullptr);
    if (!S_ISDIR(st.stx_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) == 0) return std::nullopt;
        if (errno == ENOENT) return Failure{kGone, {}};
        return refusal(errno, parentFd, name, nullptr);
    }
    Remover remover;
    walkFolder(parentFd, name, remover, identity);
    return std::move(remover.firstFailure);
}

} // namespace

DeletionOutcome Deleter::deleteOne(const DeletionItem& item, DeletionMode mode, const Trash& trash) {
    DeletionOutcome outcome{item.path, std::nullopt, DeletionResult::removed};
    const auto finish = [&](DeletionResult result, std::optional<std::string> error = std::nullopt) {
        outcome.result = result;
        outcome.error = std::move(error);
        return outcome;
    };
    // Examined through its folder, so that a path longer than the kernel takes at once is no obstacle.
    const auto parts = ItemPath::split(item.path);
    if (!parts) return finish(DeletionResult::failed, errnoText(EINVAL));
    const UniqueFd parentFd = parts->openParent();
    struct statx st {};
    if (!parentFd || ::statx(parentFd.get(), parts->name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                             STATX_TYPE | STATX_INO, &st) != 0) {
        // Only an item that is really not there counts as done; one that cannot be examined is not.
        if (errno == ENOENT || errno == ENOTDIR) return finish(DeletionResult::notThere);
        return finish(DeletionResult::failed, errnoText(errno));
    }
    if (item.identity && !isObject(st, *item.identity, item.kind))
        return finish(DeletionResult::changed, changedText);
    if (mode == DeletionMode::moveToTrash) {
        try {
            trash.moveToTrash(item.path, item.identity, item.kind);
            return finish(DeletionResult::movedToTrash);
        } catch (const Trash::Changed&) {
            return finish(DeletionResult::changed, changedText);
        } catch (const Trash::Error& error) {
            if (error.errorNumber() == ENOENT) return finish(DeletionResult::notThere);
            // A move refused by the administrator's flags says so, as a permanent deletion would.
            if (error.errorNumber() == EPERM)
                return finish(DeletionResult::failed,
                              refusal(EPERM, parentFd.get(), parts->name, nullptr).text);
            return finish(DeletionResult::failed, error.what());
        }
    }
    // The immutable and append-only flags are the administrator's protection: a refusal they cause stands.
    if (std::optional<Failure> failure = removeItem(parentFd.get(), parts->name, st, item.identity)) {
        if (failure->code == kGone) return finish(DeletionResult::notThere);
        if (failure->code == kChanged) return finish(DeletionResult::changed, changedText);
        return finish(DeletionResult::failed, std::move(failure->text));
    }
    return finish(DeletionResult::removed);
}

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
    (void)onProgress;
    std::vector<DeletionOutcome> outcomes;
    outcomes.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        DeletionOutcome outcome{items[i].path, std::nullopt, DeletionResult::removed};
        try {
            outcome = deleteOne(items[i], mode, trash);
        } catch (const std::exception& error) { // memory exhaustion: the item fails, the run goes on
            outcome = {items[i].path, error.what(), DeletionResult::failed};
        }
        if (onItemFinished) onItemFinished(i + 1, outcome);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace hv
