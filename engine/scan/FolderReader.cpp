/*
 * Lists a folder by parsing raw getdents64 records in a caller-owned buffer and running statx on
 * each name relative to the folder's descriptor. adopt resets all per-folder state around a new
 * descriptor and learns the folder's device. next walks the records, refilling the buffer when it
 * is used up, skips "." and "..", and fills one reused Entry. peekName records a position and
 * length that next reuses. System calls go through m_fdNumber, so the listing goes on after
 * handOver.
 */
#include "scan/FolderReader.h"

#include "base/LongPath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hv {

namespace {

// O_NOFOLLOW together with O_DIRECTORY makes opening a symbolic link fail instead of listing its
// target.
constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr int statFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr unsigned statMask = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS;

// linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
constexpr size_t reclenOffset = 16;
constexpr size_t typeOffset = 18;
constexpr size_t nameOffset = 19;

FolderReader::Kind kindOfMode(uint16_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return FolderReader::Kind::regular;
    case S_IFDIR:
        return FolderReader::Kind::directory;
    case S_IFLNK:
        return FolderReader::Kind::symlink;
    default:
        return FolderReader::Kind::other;
    }
}

// Used only when statx failed; DT_UNKNOWN and other types map to other.
FolderReader::Kind kindOfDirentType(unsigned char type) {
    switch (type) {
    case DT_REG:
        return FolderReader::Kind::regular;
    case DT_DIR:
        return FolderReader::Kind::directory;
    case DT_LNK:
        return FolderReader::Kind::symlink;
    default:
        return FolderReader::Kind::other;
    }
}

} // namespace

// The buffer is not checked here; callers must pass at least minBufferSize bytes.
FolderReader::FolderReader(std::span<std::byte> buffer) : m_buffer(buffer) {}

int FolderReader::open(const char* path) {
    return adopt(LongPath::openAt(AT_FDCWD, path, openFlags).release());
}

int FolderReader::openAt(int dirFd, const char* path) {
    return adopt(LongPath::openAt(dirFd, path, openFlags).release());
}

void FolderReader::open(UniqueFd folder) {
    adopt(folder.release());
}

void FolderReader::open(UniqueFd folder, uint64_t device) {
    adopt(folder.release(), true, device);
}

UniqueFd FolderReader::openFolderAt(int dirFd, const char* path) {
    return LongPath::openAt(dirFd, path, openFlags);
}

int FolderReader::adopt(int fd, bool knowsDevice, uint64_t device) {
    // errno is saved first, before any later call can overwrite it.
    const int openError = fd < 0 ? errno : 0;
    m_fd.reset(fd);
    m_fdNumber = fd < 0 ? -1 : fd;
    m_device = device;
    m_offset = m_filled = 0;
    m_peekedOffset = SIZE_MAX;
    m_listError = 0;
    m_unexamined = 0;
    // A failed open marks the listing ended, so next() returns nullptr at once.
    m_ended = fd < 0;
    if (fd < 0) return openError;
    if (!knowsDevice) {
        struct statx self;
        // A failed statx leaves m_device at 0, which disables the other-device test in next().
        if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &self) == 0)
            m_device = makedev(self.stx_dev_major, self.stx_dev_minor);
    }
    // With an unknown device, UINT32_MAX keeps next() from reusing a device of 0 for entries.
    m_deviceMajor = m_device != 0 ? major(m_device) : UINT32_MAX;
    m_deviceMinor = m_device != 0 ? minor(m_device) : UINT32_MAX;
    return 0;
}

bool FolderReader::refill() {
    for (;;) {
        const ssize_t n = getdents64(m_fdNumber, m_buffer.data(), m_buffer.size());
        if (n > 0) {
            ++m_fills;
            m_filled = size_t(n);
            m_offset = 0;
            // New buffer contents invalidate any peeked position.
            m_peekedOffset = SIZE_MAX;
            return true;
        }
        // An interrupted call is retried; 0 means the end, and a negative result records the errno
        // as a partial listing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_listError = errno;
        m_ended = true;
        return false;
    }
}

const FolderReader::Entry* FolderReader::next() {
    while (!m_ended) {
        if (m_offset >= m_filled && !refill()) return nullptr;
        const std::byte* record = m_buffer.data() + m_offset;
        const bool peeked = m_offset == m_peekedOffset;
        uint16_t reclen;
        std::memcpy(&reclen, record + reclenOffset, sizeof reclen);
        // The offset advances before any skip, so a skipped or vanished entry is never revisited.
        m_offset += reclen;
        const char* name = reinterpret_cast<const char*>(record + nameOffset);
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;

        Entry& e = m_entry;
        // Resetting the entry keeps fields from the previous entry from leaking into this one, and
        // leaves size and identity fields 0 on error.
        e = Entry{};
        e.name = std::string_view(name, peeked ? m_peekedLength : std::strlen(name));
        struct statx sx;
        // The name is zero-terminated in the buffer, so it serves directly as the path for statx.
        if (statx(m_fdNumber, name, statFlags, statMask, &sx) != 0) {
            const int error = errno;
            if (error == ENOENT) continue;
            e.kind = kindOfDirentType(static_cast<unsigned char>(record[typeOffset]));
            e.error = error;
            ++m_unexamined;
            return &e;
        }
        e.kind = kindOfMode(sx.stx_mode);
        e.device = sx.stx_dev_major == m_deviceMajor && sx.stx_dev_minor == m_deviceMinor
                       ? m_device
                       : makedev(sx.stx_dev_major, sx.stx_dev_minor);
        e.inode = sx.stx_ino;
        e.linkCount = sx.stx_nlink;
        // stx_blocks counts 512-byte units.
        e.allocatedBytes = uint64_t(sx.stx_blocks) * 512;
        // Only a folder can be a btrfs subvolume; a file of another device is a bind mount, which the
        // attribute already tells where the kernel has it (files of an overlay whose layers lie on
        // different file systems report their layer's device).
        const bool attributeKnown = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
        const bool otherDevice = m_device != 0 && e.device != m_device;
        // A folder on another device counts as a mount root even when the attribute is known and
        // unset, as for a btrfs subvolume; a file on another device counts only when the kernel
        // gave no attribute.
        e.mountRoot = (attributeKnown && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) ||
                      (otherDevice && (e.kind == Kind::directory || !attributeKnown));
        return &e;
    }
    return nullptr;
}

std::string_view FolderReader::peekName() const {
    if (m_ended || m_offset >= m_filled) return {};
    // Constructing from a char pointer measures the name up to its zero byte; the mutable members
    // are written from this const method.
    const std::string_view name = reinterpret_cast<const char*>(m_buffer.data() + m_offset + nameOffset);
    m_peekedOffset = m_offset;
    m_peekedLength = name.size();
    return name;
}

// Entry, counters and listError are kept, so the results stay readable after closing.
void FolderReader::close() {
    m_fd.reset();
    m_fdNumber = -1;
    m_ended = true;
}

} // namespace hv
