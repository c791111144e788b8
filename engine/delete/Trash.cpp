#include "delete/Trash.h"

#include "base/ErrnoText.h"
#include "base/UniqueFd.h"
#include "base/UserFolders.h"
#include "base/WriteAll.h"
#include "delete/AsideEntry.h"
#include "delete/DeletionSeam.h"
#include "delete/ItemPath.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

namespace hv {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr size_t kNameMax = 255;
constexpr int kMaxNameAttempts = 10000;

std::optional<struct statx> statxAt(int dirFd, const char* name, int flags) {
    struct statx st {};
    if (::statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO, &st) !=
        0)
        return std::nullopt;
    return st;
}

dev_t deviceOf(const struct statx& st) {
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

bool isMountRoot(const struct statx& st) {
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

/// Opens the folder `name` in `dirFd`, creating it (0700) when missing. `follow` allows a symbolic link (only
/// for the user's own home trash); `owner` demands that owner, so nobody can plant a trash that others read.
UniqueFd openOrMakeDir(int dirFd, const char* name, bool follow, std::optional<uid_t> owner, int& err) {
    if (::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) {
        err = errno;
        return {};
    }
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!fd) {
        err = errno;
        return {};
    }
    struct stat st {};
    if (owner && (::fstat(fd.get(), &st) != 0 || st.st_uid != *owner)) {
        err = EPERM;
        return {};
    }
    return fd;
}

/// `mkdir -p` with mode 0700 for the folders it makes.
void makeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

std::string percentEncode(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~' || b == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

std::string localDeletionDate() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/// The n-th name tried for `name` in a trash: the name itself, then "stem.2.ext", "stem.3.ext", ...; cut so
/// that the `.trashinfo` name still fits in one directory entry.
std::string candidateName(const std::string& name, int n) {
    const std::string suffix = n == 1 ? std::string() : "." + std::to_string(n);
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    const size_t room = kNameMax - kInfoSuffix.size();
    if (ext.size() + suffix.size() >= room) {
        stem += ext;
        ext.clear();
    }
    if (stem.size() + suffix.size() + ext.size() > room) stem.resize(room - suffix.size() - ext.size());
    return stem + suffix + ext;
}

/// One usable trash folder: its path and descriptors of its files/ and info/ folders.
struct TrashDir {
    std::string path;
    UniqueFd files;
    UniqueFd info;
};

/// The trash folder `base` ready for use: its files/ and info/ folders, made when missing, never links and,
/// with `owner`, of that owner only (in a per-mount trash they could have been planted by another user, who
/// would then read and replace what is trashed).
std::optional<TrashDir> prepare(UniqueFd base, std::string path, std::optional<uid_t> owner, int& err) {
    TrashDir dir{std::move(path), {}, {}};
    dir.files = openOrMakeDir(base.get(), "files", false, owner, err);
    if (!dir.files) return std::nullopt;
    dir.info = openOrMakeDir(base.get(), "info", false, owner, err);
    if (!dir.info) return std::nullopt;
    return dir;
}

/// The mount point of the file system holding the folder `dirFd`, whose canonical path is `dir`: its path and
/// a descriptor. Walks up through ".." once, so a folder any number of levels deep costs one step a level.
struct TopDirectory {
    std::string path;
    UniqueFd fd;
};
std::optional<TopDirectory> topDirectoryOf(int dirFd, const std::string& dir) {
    UniqueFd current(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto st = current ? statxAt(current.get(), "", AT_EMPTY_PATH) : std::nullopt;
    if (!st) return std::nullopt;
    size_t end = dir.size(); // dir's first `end` bytes name `current`
    while (end > 1 && !isMountRoot(*st)) {
        UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const auto parentSt = parent ? statxAt(parent.get(), "", AT_EMPTY_PATH) : std::nullopt;
        if (!parentSt || deviceOf(*parentSt) != deviceOf(*st)) break;
        const size_t slash = dir.rfind('/', end - 1);
        if (slash == std::string::npos) break;
        end = slash == 0 ? 1 : slash;
        current = std::move(parent);
        st = parentSt;
    }
    UniqueFd opened(::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return std::nullopt;
    return TopDirectory{dir.substr(0, end), std::move(opened)};
}

/// What the item must still be for it to move.
struct Expectation {
    const std::optional<FileIdentity>& identity;
    ItemKind kind;
    const std::optional<ObjectStamp>& stamp;
};

/// Throws Trash::Changed unless `name` in `parentFd` is the expected object (when one is given); returns
/// what it is.
struct statx checkObject(int parentFd, const std::string& name, const Expectation& expected) {
    struct statx now {};
    if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                ObjectStamp::statxMask | STATX_TYPE | STATX_INO, &now) != 0)
        throw Trash::Error(errno, errnoText(errno));
    if (!expected.identity && !expected.stamp) return now;
    const bool same =
        (!expected.identity ||
         (deviceOf(now) == expected.identity->device && now.stx_ino == expected.identity->inode)) &&
        isOfKind(now.stx_mode, expected.kind) && (!expected.stamp || expected.stamp->matches(now));
    if (!same) throw Trash::Changed(ESTALE, "the item was replaced by another one");
    return now;
}

/// What moved into the trash as `candidate` was not the object checked (a program renamed another onto the
/// item's name in between): it goes back where it came from, beside the name when that was taken again.
[[noreturn]] void moveBackAndThrow(int filesFd, const std::string& candidate, int parentFd,
                                   const std::string& name, const std::string& trashPath) {
    const std::string back = AsideEntry::moveBack(filesFd, candidate, parentFd, name);
    const std::string text = "the item was replaced by another one";
    if (back == name) throw Trash::Changed(ESTALE, text);
    // Should even that fail, it stays in the trash, where the user can restore it.
    throw Trash::Changed(ESTALE, text, back.empty() ? trashPath + "/files/" + candidate : back);
}

/// Moves `name` (in `parentFd`) into `trash`. Empty when this trash cannot take the item (the reason in
/// `err`), so that the next one may be tried; throws when the item itself cannot be moved.
std::optional<Trash::Entry> moveInto(const TrashDir& trash, int parentFd, const std::string& name,
                                     const std::string& recordedPath, const Expectation& expected, int& err) {
    const std::string body =
        "[Trash Info]\nPath=" + percentEncode(recordedPath) + "\nDeletionDate=" + localDeletionDate() + "\n";
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const std::string candidate = candidateName(name, n);
        const std::string infoName = candidate + std::string(kInfoSuffix);
        // Creating the info file exclusively is what reserves the name among concurrent trashers.
        UniqueFd info(::openat(trash.info.get(), infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info) {
            if (errno == EEXIST) continue;
            err = errno;
            return std::nullopt;
        }
        const int writeErr = writeAll(info.get(), body.data(), body.size());
        const bool written = writeErr == 0;
        if (!written || ::close(info.release()) != 0) {
            err = written ? errno : writeErr;
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            return std::nullopt;
        }
        struct statx checked {};
        try {
            checked = checkObject(parentFd, name, expected);
        } catch (...) {
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            throw;
        }
        DeletionSeam::reach(parentFd, name);
        int rc = ::renameat2(parentFd, name.c_str(), trash.files.get(), candidate.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: check, then rename (rename would replace silently).
            struct stat existing {};
            if (::fstatat(trash.files.get(), candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                rc = ::renameat(parentFd, name.c_str(), trash.files.get(), candidate.c_str());
        }
        if (rc == 0) {
            // Checked again where it went: the rename took whatever held the name at that instant.
            struct statx moved {};
            if (::statx(trash.files.get(), candidate.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        ObjectStamp::statxMask | STATX_TYPE | STATX_INO, &moved) != 0 ||
                !AsideEntry::isSameObject(checked, moved)) {
                ::unlinkat(trash.info.get(), infoName.c_str(), 0);
                moveBackAndThrow(trash.files.get(), candidate, parentFd, name, trash.path);
            }
            return Trash::Entry{trash.path + "/files/" + candidate, trash.path + "/info/" + infoName};
        }
        const int moveErr = errno;
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        if (moveErr == EEXIST) continue;
        if (moveErr == EXDEV) {
            err = EXDEV;
            return std::nullopt;
        }
        throw Trash::Error(moveErr, errnoText(moveErr));
    }
    err = EEXIST;
    return std::nullopt;
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

} // namespace

Trash::Trash(std::string dataHome, uid_t uid) : m_dataHome(std::move(dataHome)), m_uid(uid) {}

Trash Trash::forCurrentUser() {
    return Trash(UserFolders::dataHome().value_or(std::string()), ::getuid());
}

Trash::Entry Trash::moveToTrash(const std::string& path, const std::optional<FileIdentity>& expected,
                                ItemKind kind, const std::optional<ObjectStamp>& stamp) const {
    const auto parts = ItemPath::split(path);
    if (!parts) throw Error(EINVAL, errnoText(EINVAL));
    const UniqueFd parentFd = parts->openParent();
    if (!parentFd) throw Error(errno, errnoText(errno));
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(parts->parent.c_str(), nullptr), &::free);
    // realpath cannot give a path longer than PATH_MAX; an absolute path that long is recorded as given.
    if (!real && !(errno == ENAMETOOLONG && parts->parent.starts_with('/')))
        throw Error(errno, errnoText(errno));
    return moveToTrash(parentFd.get(), real ? std::string(real.get()) : parts->parent, parts->name, expected,
                       kind, stamp);
}

Trash::Entry Trash::moveToTrash(int parentFd, const std::string& parentPath, const std::string& name,
                                const std::optional<FileIdentity>& expected, ItemKind kind,
                                const std::optional<ObjectStamp>& stamp) const {
    const Expectation expectation{expected, kind, stamp};
    const auto item = statxAt(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!item) throw Error(errno, errnoText(errno));
    checkObject(parentFd, name, expectation);
    const std::string original = joined(parentPath, name);

    int reason = 0;
    // The home trash takes items of its own file system; a rename refused with EXDEV (another mount of the
    // same device) falls through to the mount's own trash.
    if (!m_dataHome.empty()) {
        makeParents(m_dataHome);
        UniqueFd data(::open(m_dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        UniqueFd base = data ? openOrMakeDir(data.get(), "Trash", true, std::nullopt, reason) : UniqueFd();
        if (!data) reason = errno;
        if (base) {
            auto trash = prepare(std::move(base), homeTrashPath(), std::nullopt, reason);
            const auto filesSt = trash ? statxAt(trash->files.get(), "", AT_EMPTY_PATH) : std::nullopt;
            if (filesSt && deviceOf(*filesSt) == deviceOf(*item)) {
                if (auto entry = moveInto(*trash, parentFd, name, original, expectation, reason))
                    return *entry;
            }
        }
    }

    auto topDirectory = topDirectoryOf(parentFd, parentPath);
    if (!topDirectory) throw Error(errno, errnoText(errno));
    const std::string& top = topDirectory->path;
    const UniqueFd& topFd = topDirectory->fd;
    // Paths in a mount's own trash are recorded relative to the mount, so they stay right wherever it is
    // mounted.
    const std::string relative = top == "/" ? original.substr(1) : original.substr(top.size() + 1);
    const std::string uid = std::to_string(m_uid);

    // $topdir/.Trash/$uid, only below an administrator-made sticky .Trash that is not a link, and only when
    // it and its files/ and info/ are the user's own real folders; otherwise $topdir/.Trash-$uid.
    if (const auto shared = statxAt(topFd.get(), ".Trash", AT_SYMLINK_NOFOLLOW);
        shared && S_ISDIR(shared->stx_mode) && (shared->stx_mode & S_ISVTX)) {
        UniqueFd sharedFd(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd base =
            sharedFd ? openOrMakeDir(sharedFd.get(), uid.c_str(), false, m_uid, reason) : UniqueFd();
        if (base) {
            if (auto trash = prepare(std::move(base), joined(top, ".Trash/" + uid), m_uid, reason)) {
                if (auto entry = moveInto(*trash, parentFd, name, relative, expectation, reason))
                    return *entry;
            }
        }
    }
    // $topdir/.Trash-$uid, made when missing; a link or a folder of another user, here or for files/ and
    // info/, is not used.
    const std::string own = ".Trash-" + uid;
    if (UniqueFd base = openOrMakeDir(topFd.get(), own.c_str(), false, m_uid, reason)) {
        if (auto trash = prepare(std::move(base), joined(top, own), m_uid, reason)) {
            if (auto entry = moveInto(*trash, parentFd, name, relative, expectation, reason)) return *entry;
        }
    }
    std::string text = "There is no usable Trash on this item's file system, so it was left in place";
    if (reason != 0) text += " (" + errnoText(reason) + ")";
    throw Error(0, text);
}

} // namespace hv
