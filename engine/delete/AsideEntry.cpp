#include "delete/AsideEntry.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <utility>

namespace hv {

namespace {

constexpr size_t kNameMax = 255;
constexpr int kMaxAttempts = 100;

/// A name no program picks by chance: a fixed form with this process, a run counter and a random part.
std::string privateCandidate() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t salt = std::random_device{}();
    // Read once: getpid is a system call, and this runs for every entry removed.
    static const int pid = int(::getpid());
    const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char name[64];
    std::snprintf(name, sizeof name, ".hv-aside-%d-%llx-%llx", pid, (unsigned long long)n,
                  (unsigned long long)((salt ^ (n * 0x9e3779b97f4a7c15ULL)) & 0xffffffffULL));
    return name;
}

/// Renames without ever replacing: RENAME_NOREPLACE, or where the file system lacks it, a plain rename once
/// the target was found free (the targets used here are names no program picks).
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat existing {};
    if (::fstatat(toDir, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, from, toDir, to);
}

/// The visible name beside `name` that an object keeps when `name` was taken again: "<name> (kept)", then
/// "<name> (kept 2)" and so on, the name shortened to fit.
std::string keptName(const std::string& name, int n) {
    const std::string suffix = n == 1 ? " (kept)" : " (kept " + std::to_string(n) + ")";
    std::string stem = name;
    if (stem.size() + suffix.size() > kNameMax) {
        stem.resize(kNameMax - suffix.size());
        // Not in the middle of a UTF-8 sequence.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xc0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xc0) stem.pop_back();
    }
    return stem + suffix;
}

dev_t deviceOf(const struct statx& st) {
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

} // namespace

AsideEntry::~AsideEntry() {
    if (m_aside) giveBack();
}

AsideEntry::AsideEntry(AsideEntry&& other) noexcept
    : m_dirFd(other.m_dirFd), m_name(std::move(other.m_name)), m_private(std::move(other.m_private)),
      m_keptAs(std::move(other.m_keptAs)), m_status(other.m_status), m_error(other.m_error),
      m_aside(std::exchange(other.m_aside, false)) {}

bool AsideEntry::isSameObject(const struct statx& examined, const struct statx& now) {
    if (deviceOf(examined) != deviceOf(now) || examined.stx_ino != now.stx_ino ||
        (examined.stx_mode & S_IFMT) != (now.stx_mode & S_IFMT))
        return false;
    if ((examined.stx_mask & STATX_BTIME) && (now.stx_mask & STATX_BTIME))
        return examined.stx_btime.tv_sec == now.stx_btime.tv_sec &&
               examined.stx_btime.tv_nsec == now.stx_btime.tv_nsec;
    return true;
}

AsideEntry::Taken AsideEntry::take(int dirFd, const std::string& name, const struct statx* examined,
                                   unsigned mask) {
    if (m_aside) giveBack();
    m_dirFd = dirFd;
    m_name = name;
    m_keptAs.clear();
    m_error = 0;
    for (int attempt = 0;; ++attempt) {
        m_private = privateCandidate();
        if (renameNoReplace(dirFd, name.c_str(), dirFd, m_private.c_str()) == 0) break;
        if (errno == ENOENT) return Taken::gone;
        if (errno != EEXIST || attempt == kMaxAttempts) {
            m_error = errno;
            return Taken::failed;
        }
    }
    m_aside = true;
    if (::statx(dirFd, m_private.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                mask | STATX_TYPE | STATX_INO, &m_status) != 0) {
        m_error = errno;
        if (m_error == ENOENT) {
            m_aside = false;
            return Taken::gone;
        }
        giveBack();
        return Taken::failed;
    }
    if (examined && !isSameObject(*examined, m_status)) {
        giveBack();
        return Taken::other;
    }
    return Taken::aside;
}

int AsideEntry::remove(int flags) {
    if (!m_aside) return ENOENT;
    if (::unlinkat(m_dirFd, m_private.c_str(), flags) == 0) {
        m_aside = false;
        return 0;
    }
    const int err = errno;
    giveBack();
    return err;
}

void AsideEntry::giveBack() {
    if (!m_aside) return;
    const std::string now = moveBack(m_dirFd, m_private, m_dirFd, m_name);
    // Should even that fail, it stays under the private name, which take's caller reports as kept.
    m_keptAs = now.empty() ? m_private : now == m_name ? std::string() : now;
    m_aside = false;
}

std::string AsideEntry::moveBack(int fromDir, const std::string& fromName, int toDir,
                                 const std::string& name) {
    if (renameNoReplace(fromDir, fromName.c_str(), toDir, name.c_str()) == 0) return name;
    for (int n = 1; n <= kMaxAttempts && errno == EEXIST; ++n) {
        const std::string kept = keptName(name, n);
        if (renameNoReplace(fromDir, fromName.c_str(), toDir, kept.c_str()) == 0) return kept;
    }
    return {};
}

} // namespace hv
