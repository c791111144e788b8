#pragma once

#include "base/UniqueFd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace hv {

/// The caller's named pipe that the archive goes into.
///
/// The helper runs as root and the pipe's path is chosen by an unprivileged user, so the pipe is checked
/// once, up front, and then held by an O_PATH descriptor: the later open for writing goes through that
/// descriptor (via /proc/self/fd), never through the path again, so a path swapped for a symbolic link or
/// another file in between cannot redirect root's writes.
class OutputFifo {
public:
    static constexpr const char* notOwnedMessage = "out-fifo must be a named pipe owned by the caller";

    /// Checks `path` without following a final symbolic link: it must be absolute ("out-fifo must be
    /// absolute", status 1), name a named pipe owned by `ownerUid`, and lie in a folder owned by `ownerUid`
    /// that nobody else may write to (otherwise notOwnedMessage, status 1). Throws HelperFailure; opens
    /// nothing for reading or writing.
    static OutputFifo check(const std::string& path, uint32_t ownerUid);

    /// Opens the checked pipe for writing, non-blocking so that a pipe without reader fails at once ("can't
    /// open out-fifo: <system text>", status 1) instead of stalling, re-checks the opened file (same pipe,
    /// still owned by the owner; else notOwnedMessage) and then makes it blocking. The caller owns the
    /// result.
    [[nodiscard]] UniqueFd openForWriting() const;

private:
    OutputFifo(UniqueFd handle, uint32_t ownerUid, dev_t device, ino_t inode);

    UniqueFd m_handle; ///< O_PATH, not usable for I/O by itself
    uint32_t m_ownerUid;
    dev_t m_device;
    ino_t m_inode;
};

} // namespace hv
