#pragma once

#include "base/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace hv {

/// Lists one folder: getdents64 into a caller-owned buffer, then one statx per entry (never following a
/// symbolic link, never triggering an automount, never syncing with a network server). "." and ".." are
/// left out. Used by the disk scanner for every folder and by the live refresh.
///
/// Use: open() (or openAt()), then next() until it returns nullptr, then partial() tells whether the listing
/// broke off. One folder at a time; the reader is reusable after close() or another open().
///
/// Entries that cannot be examined: when statx of an entry fails with ENOENT, the entry was removed between
/// the listing and its examination and is left out (it no longer exists). Any other statx failure (EACCES
/// in a folder that is readable but not searchable, EIO, ...) still yields the entry, with `error` set,
/// its kind from the listing's type byte and every size and identity field 0; unexaminedCount() counts them,
/// so callers can mark the folder incomplete instead of showing it as silently empty or small.
///
/// Not thread-safe; one reader per thread. The buffer must outlive the reader.
class FolderReader {
public:
    /// Smallest useful buffer: one listing record of a 255-byte name fits with room to spare.
    static constexpr size_t minBufferSize = 4096;

    enum class Kind : uint8_t { regular, directory, symlink, other };

    struct Entry {
        /// Raw name bytes (a zero byte follows them in the buffer, so name.data() is a C string); valid until
        /// the next call to next(), open() or close().
        std::string_view name;
        Kind kind = Kind::other;
        /// makedev(stx_dev_major, stx_dev_minor) of the file system holding the entry.
        uint64_t device = 0;
        uint64_t inode = 0;
        uint32_t linkCount = 0;
        /// Space the entry occupies on disk: stx_blocks * 512.
        uint64_t allocatedBytes = 0;
        /// The entry is the root of a mount (a folder, or a file bind-mounted on its own): statx says so, or
        /// it is a folder on another device than this one (nested btrfs subvolumes and snapshots carry no
        /// mount-root attribute; kernels without the attribute also judge files by their device).
        bool mountRoot = false;
        /// 0, or the errno of the failed statx; then only `name` and `kind` are meaningful.
        int error = 0;
    };

    /// `buffer` is the listing buffer (at least minBufferSize bytes); the caller owns it.
    explicit FolderReader(std::span<std::byte> buffer);
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    /// Opens the folder at `path` (O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC: a final symbolic link is
    /// not followed), of any length (see LongPath). Closes any folder open before. Returns 0, or the errno of
    /// the failed open (ENOENT, EACCES, ENOTDIR also for a symbolic link, ...).
    int open(const char* path);
    /// Like open(), for `path` relative to the open folder descriptor `dirFd` (which the caller keeps).
    int openAt(int dirFd, const char* path);
    /// Lists the folder behind `folder`, a descriptor the caller opened with the flags above (see
    /// openFolderAt); the reader takes it over.
    void open(UniqueFd folder);
    /// The same, with the folder's device already known (from the statx of its entry in the parent listing):
    /// spares one status call per folder.
    void open(UniqueFd folder, uint64_t device);
    /// openat with the reader's flags (a path of any length, relative to `dirFd`), for callers that open
    /// sub-folders ahead of listing them. Returns the descriptor, or none with errno set.
    [[nodiscard]] static UniqueFd openFolderAt(int dirFd, const char* path);

    /// The next entry, or nullptr when the listing ended or broke off (see partial()). The pointer and the
    /// entry's name stay valid until the next call.
    const Entry* next();

    /// The name of the entry next() will examine next when it is already in the buffer (else empty), so a
    /// caller can prepare for it while the status call runs. "." and ".." are not skipped here.
    [[nodiscard]] std::string_view peekName() const;
    /// Listing reads so far; a caller that kept a peeked name's position knows the buffer was not refilled
    /// in between when this did not change.
    [[nodiscard]] uint64_t fillCount() const { return m_fills; }

    /// Closes the folder; the results of the last listing stay readable.
    void close();

    [[nodiscard]] bool isOpen() const { return m_fdNumber >= 0; }
    /// The open folder's descriptor (owned by the reader unless handed over), -1 when none.
    [[nodiscard]] int fd() const { return m_fdNumber; }
    /// Gives the open folder's descriptor to the caller while the listing goes on with it: the caller must
    /// keep it open until this reader is closed or opens another folder. None when no folder is open or it
    /// was already handed over.
    [[nodiscard]] UniqueFd handOver() { return std::move(m_fd); }
    /// The open folder's own device number; 0 when it could not be read (then only the mount-root
    /// attribute marks mount points).
    [[nodiscard]] uint64_t device() const { return m_device; }
    /// Whether reading the listing failed before its end; the entries returned so far stand.
    [[nodiscard]] bool partial() const { return m_listError != 0; }
    /// The errno that broke the listing off, 0 when it did not.
    [[nodiscard]] int listError() const { return m_listError; }
    /// Entries returned with a nonzero `error` since the folder was opened.
    [[nodiscard]] uint32_t unexaminedCount() const { return m_unexamined; }

private:
    int adopt(int fd, bool knowsDevice = false, uint64_t device = 0);
    bool refill();

    std::span<std::byte> m_buffer;
    UniqueFd m_fd;
    /// The open folder's descriptor, also after m_fd handed it over.
    int m_fdNumber = -1;
    uint64_t m_device = 0;
    /// m_device split, to recognise it in a status result without composing every entry's device number.
    uint32_t m_deviceMajor = UINT32_MAX, m_deviceMinor = UINT32_MAX;
    /// Where the last peeked name lies in the buffer and its length, so next() need not measure it again.
    mutable size_t m_peekedOffset = SIZE_MAX, m_peekedLength = 0;
    size_t m_offset = 0;
    size_t m_filled = 0;
    bool m_ended = true;
    uint64_t m_fills = 0;
    int m_listError = 0;
    uint32_t m_unexamined = 0;
    Entry m_entry;
};

} // namespace hv
